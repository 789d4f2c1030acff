// The helpers that work on blank-padded byte buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace korven {

inline constexpr char BLANK = ' ';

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
