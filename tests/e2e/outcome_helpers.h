// Small helpers of the end-to-end tests of the ways a run ends.
#pragma once

#include <string>

#include "support/expected_texts.h"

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

}  // namespace korven::testing
