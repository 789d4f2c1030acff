// Small helpers of the end-to-end tests of the ways a run ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/expected_texts.h"
#include "support/program_runner.h"

namespace korven::testing {

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The console input that answers both prompts and the final wait.
inline std::string answers(const std::string& nameA, const std::string& nameB) {
  return nameA + "\n" + nameB + "\n\n";
}

// The console up to and including the prompt for data file B, after A was
// loaded with `rowsA` rows.
inline std::string upToPromptB(int rowsA) {
  return openingTexts() + countAText(rowsA) + promptB();
}

// On Windows a mode without write permission makes the file read-only.
inline void setMode(const TempFolder& folder, const std::string& name,
                    std::filesystem::perms mode) {
  std::error_code error;
  std::filesystem::permissions(folder.pathOf(name), mode, error);
  ASSERT_FALSE(error) << error.message();
}

inline constexpr auto READ_ONLY = static_cast<std::filesystem::perms>(0444);

inline constexpr const char* NO_FILE_MODES =
    "Windows has no permission bits beyond read-only, and no umask";

}  // namespace korven::testing
