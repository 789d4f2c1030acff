// Patterns for the failure report, for death tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korven::testing {

// What a death test finds on standard error: text in which the extended
// regular expression `pattern` matches, as GoogleTest finds a pattern on
// POSIX systems (its own on Windows knows no groups, alternatives or
// bracket expressions). One source per system: failure_report_posix.cc,
// failure_report_windows.cc.
::testing::Matcher<const std::string&> containsPattern(
    const std::string& pattern);

// `text` as an extended regular expression that matches just that text.
inline std::string literally(const std::string& text) {
  std::string pattern;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// What the first line of a failure report says could not be done.
inline constexpr std::string_view OPENING = "を開けませんでした";
inline constexpr std::string_view READING = "を読めませんでした";
inline constexpr std::string_view WRITING = "に書き込めませんでした";
inline constexpr std::string_view CUTTING = "の古い内容を消せませんでした";
inline constexpr std::string_view CLOSING = "を閉じられませんでした";

// The first line of a failure report after "korven: ": the subject, what
// could not be done with it, and the file on that channel when it has one.
inline std::string placeOf(std::string_view subject, std::string_view action,
                           const std::string& file = {}) {
  std::string place = std::string(subject) + std::string(action);
  if (!file.empty()) place += "（ファイル '" + file + "'）";
  return place;
}

// The first lines of a failure report: where, the message, and the head of
// the backtrace block.
inline std::string reportOf(const std::string& place,
                            const std::string& message) {
  return "^korven: " + literally(place) +
         "\nkorven: error: " + literally(message) +
         "\n\nError termination\\. Backtrace:\n";
}

}  // namespace korven::testing
