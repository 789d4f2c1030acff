// Free-form lines: a list of text and integer items, each line starting
// with one blank and ending with one LF.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "textio/output_buffer.h"

namespace korven {

struct FreeFormItem {
  bool isInteger;
  std::int32_t integer;
  std::string_view text;

  static FreeFormItem of(std::int32_t value) { return {true, value, {}}; }
  static FreeFormItem of(std::string_view value) { return {false, 0, value}; }
};

// Writes one line: a blank, then the items, a blank between two items unless
// both are texts; a text as it stands, an integer right-aligned in 11 bytes.
// Failures of the file are the channel's to handle.
void writeFreeFormLine(PieceSink& channel, std::span<const FreeFormItem> items);

}  // namespace korven
