// A buffer for code under test to write into, with room after it that must
// stay untouched: both are filled with a sentinel byte first, so a test can
// tell which bytes were written and whether anything went past the end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace korven::testing {

template <std::size_t Size>
struct GuardedBuffer {
  static constexpr char SENTINEL = '#';
  static constexpr bool isSentinel(char byte) { return byte == SENTINEL; }

  GuardedBuffer() {
    bytes.fill(SENTINEL);
    after.fill(SENTINEL);
  }

  // Whether the buffer's bytes from `from` on still hold the sentinel.
  bool untouchedFrom(std::size_t from) const {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.end(), isSentinel);
  }
  // Whether nothing was written past the buffer's end.
  bool guardKept() const {
    return std::all_of(after.begin(), after.end(), isSentinel);
  }

  std::array<char, Size> bytes;
  std::array<char, 64> after;
};

}  // namespace korven::testing
