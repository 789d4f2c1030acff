// Fixed-width text: the widths of the program and the helpers that work on
// blank-padded byte buffers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korven {

inline constexpr int MAX_ROWS = 3000;   // table rows; a data set keeps 2999
inline constexpr int FIELD_WIDTH = 40;  // bytes of one field slot
inline constexpr int LINE_WIDTH = 80;   // bytes of one line
inline constexpr char BLANK = ' ';

// One line of text, padded on the right with blanks.
using LineBuffer = std::array<char, LINE_WIDTH>;

// The position, counted from 1, of the last byte that is not a blank; 0 when
// every byte is a blank. Only byte 0x20 counts as a blank. Fields and lines
// are mostly blank filler at their end; with SSE2 the filler is looked at
// sixteen bytes at a time.
inline int trimmedLength(std::span<const char> bytes) {
  std::size_t end = bytes.size();
  // Most stretches between commas end in content.
  if (end == 0 || bytes[end - 1] != BLANK) return static_cast<int>(end);
#if defined(__SSE2__)
  // Sixteen bytes at a time from the end; the first sixteen may overlap
  // the chunk after them.
  if (end >= 16) {
    const __m128i blanks = _mm_set1_epi8(BLANK);
    const auto contentMask = [&](std::size_t start) {
      const __m128i chunk = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(bytes.data() + start));
      return static_cast<unsigned>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, blanks))) ^
             0xFFFFU;
    };
    // Up to 64 bytes (a field) in one pass, without a branch per chunk.
    if (end <= 64) {
      std::uint64_t mask = 0;
      for (std::size_t start = 0; start + 16 < end; start += 16) {
        mask |= static_cast<std::uint64_t>(contentMask(start)) << start;
      }
      mask |= static_cast<std::uint64_t>(contentMask(end - 16)) << (end - 16);
      return static_cast<int>(std::bit_width(mask));
    }
    for (; end > 16; end -= 16) {
      if (const unsigned mask = contentMask(end - 16); mask != 0) {
        return static_cast<int>(end - 16 + std::bit_width(mask));
      }
    }
    const unsigned mask = contentMask(0) & ((1U << end) - 1);
    return static_cast<int>(std::bit_width(mask));
  }
#endif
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

}  // namespace korven
