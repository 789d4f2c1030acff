// Patterns for the failure report, for death tests.
#pragma once

#include <string>
#include <string_view>

namespace korven::testing {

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

// The first lines of a failure report: where, the message, and the head of
// the backtrace block.
inline std::string reportOf(const std::string& place,
                            const std::string& message) {
  return "^korven: failure while " + literally(place) +
         "\nkorven: error: " + literally(message) +
         "\n\nError termination\\. Backtrace:\n";
}

}  // namespace korven::testing
