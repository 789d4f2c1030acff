// The splitting rules of a data line written out plainly, for the
// splitter's cross-check and its fuzz target: one model for both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataset/limits.h"
#include "format/text.h"

namespace korven::testing {

struct ExpectedSplit {
  std::int32_t fieldCount = 0;
  std::int32_t firstOverlongField = 0;
  std::int32_t lastFilledField = 0;
  // The content of fields 1 to fieldCount, each without its trailing
  // blanks; a line of commas has the most.
  std::array<std::string_view, LINE_WIDTH + 1> fields;
  // The row's text: the first six fields, each followed by a comma.
  std::string text;
  std::size_t keyLength = 0;
};

// The line (at most LINE_WIDTH bytes) up to its last non-blank byte, cut at
// every comma.
ExpectedSplit splitModel(std::string_view line);

}  // namespace korven::testing
