// Fixed-width text: the widths of the program and the helpers that work on
// blank-padded byte buffers.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace korven {

inline constexpr int MAX_ROWS = 3000;   // table rows; a data set keeps 2999
inline constexpr int FIELD_WIDTH = 40;  // bytes of one field slot
inline constexpr int LINE_WIDTH = 80;   // bytes of one line
// Bytes of an answer at a prompt: a file name, which may be a full path
// (Windows allows 259 characters, up to 777 bytes in UTF-8).
inline constexpr int NAME_WIDTH = 1024;
inline constexpr char BLANK = ' ';

// One line of text, padded on the right with blanks.
using LineBuffer = std::array<char, LINE_WIDTH>;
// One answer at a prompt, padded on the right with blanks.
using NameBuffer = std::array<char, NAME_WIDTH>;

// The position, counted from 1, of the last byte that is not a blank; 0 when
// every byte is a blank. Only byte 0x20 counts as a blank.
inline int trimmedLength(std::span<const char> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == BLANK) --end;
  return static_cast<int>(end);
}

// Fills every byte with blanks.
inline void fillBlanks(std::span<char> bytes) {
  std::memset(bytes.data(), BLANK, bytes.size());
}

inline std::string_view viewOf(std::span<const char> bytes) {
  return {bytes.data(), bytes.size()};
}

// The bytes without the blanks at their end.
inline std::string_view withoutTrailingBlanks(std::string_view bytes) {
  return bytes.substr(0, static_cast<std::size_t>(trimmedLength(bytes)));
}

}  // namespace korven
