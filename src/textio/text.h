// Fixed-width text: the widths of the program and the helpers that work on
// blank-padded byte buffers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace korven {

inline constexpr int MAX_ROWS = 3000;   // table rows; a data set keeps 2999
inline constexpr int FIELD_WIDTH = 40;  // bytes of one field slot
inline constexpr int LINE_WIDTH = 80;   // bytes of one line
inline constexpr char BLANK = ' ';

// One line of text, padded on the right with blanks.
using LineBuffer = std::array<char, LINE_WIDTH>;

// The position, counted from 1, of the last byte that is not a blank; 0 when
// every byte is a blank. Only byte 0x20 counts as a blank.
int trimmedLength(std::span<const char> bytes);

// Fills every byte with blanks.
void fillBlanks(std::span<char> bytes);

// Copies `from` to the start of `to` and blanks the rest. Bytes of `from`
// beyond the size of `to` are dropped.
void copyPadded(std::string_view from, std::span<char> to);

inline std::string_view viewOf(std::span<const char> bytes) {
  return {bytes.data(), bytes.size()};
}

}  // namespace korven
