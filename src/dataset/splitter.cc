#include "dataset/splitter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korven {

namespace {

constexpr int BLANKED_SLOTS = 6;
constexpr std::size_t WORD = sizeof(std::uint64_t);

// A word whose lowest byte is the first in memory, on any machine.
std::uint64_t loadWord(const char* bytes) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, WORD);
  } else {
    for (std::size_t i = WORD; i-- > 0;) {
      value = value << 8 | static_cast<unsigned char>(bytes[i]);
    }
  }
  return value;
}

void storeWord(char* bytes, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &value, WORD);
  } else {
    for (std::size_t i = 0; i < WORD; ++i, value >>= 8) {
      bytes[i] = static_cast<char>(value & 0xFF);
    }
  }
}

// The line and one word of room after it, so that any stretch of it can be
// read a word at a time.
struct PaddedLine {
  std::array<char, LINE_WIDTH + WORD> bytes;

  explicit PaddedLine(const LineBuffer& line) {
    std::memcpy(bytes.data(), line.data(), line.size());
    std::memset(bytes.data() + line.size(), 0, WORD);
  }
  std::uint64_t word(std::size_t at) const {
    return loadWord(bytes.data() + at);
  }
};

// Bit i is set when byte i of the line is a comma: bytes 0 to 63 in
// `low`, 64 to 79 in `high`.
struct CommaMask {
  std::uint64_t low;
  std::uint64_t high;
};

CommaMask findCommas(const LineBuffer& line) {
  static_assert(LINE_WIDTH == 80);
#if defined(__SSE2__)
  const __m128i commas = _mm_set1_epi8(',');
  const auto chunk = [&](std::size_t at) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    return static_cast<std::uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, commas))));
  };
  return {chunk(0) | chunk(16) << 16 | chunk(32) << 32 | chunk(48) << 48,
          chunk(64)};
#else
  constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t COMMA_WORD = 0x2C2C2C2C2C2C2C2CULL;
  // One bit for each comma byte of a word: the high bit of each byte that
  // is a comma, gathered into the lowest byte.
  const auto chunk = [&](std::size_t at) {
    const std::uint64_t x = loadWord(line.data() + at) ^ COMMA_WORD;
    const std::uint64_t high = ~(((x & LOW_BITS) + LOW_BITS) | x | LOW_BITS);
    return ((high >> 7) * 0x0102040810204080ULL) >> 56;
  };
  CommaMask mask{0, 0};
  for (std::size_t at = 0; at < 64; at += WORD) mask.low |= chunk(at) << at;
  mask.high = chunk(64) | chunk(72) << 8;
  return mask;
#endif
}

// Copies `length` bytes (at most FIELD_WIDTH) of the line from `from` to
// the start of `slot`, a word at a time; the slot's later bytes keep what
// they held.
[[gnu::always_inline]] inline void copyField(const PaddedLine& line,
                                             std::size_t from,
                                             std::size_t length, Field& slot) {
  std::size_t at = 0;
  // The slot's last word may be partial: the copy never runs past the
  // slot, whose size is a multiple of the word.
  static_assert(FIELD_WIDTH % WORD == 0);
  for (; at + WORD <= length; at += WORD) {
    storeWord(slot.data() + at, line.word(from + at));
  }
  if (at == length) return;
  const std::uint64_t kept = ~0ULL << (8 * (length - at));
  const std::uint64_t old = loadWord(slot.data() + at);
  storeWord(slot.data() + at, (line.word(from + at) & ~kept) | (old & kept));
}

// Records the field from 0-based `start` up to `end`, not included, and
// copies it into its slot.
[[gnu::always_inline]] inline void takeField(const PaddedLine& line,
                                             std::size_t start, std::size_t end,
                                             FieldList& fields,
                                             SplitLine& split) {
  const int number = ++split.fieldCount;
  const std::size_t length = end - start;
  if (length == 0) return;
  // Blanks before a comma are slot filler, not content.
  const auto content = static_cast<std::size_t>(
      line.bytes[end - 1] != BLANK
          ? static_cast<int>(length)
          : trimmedLength(std::span(line.bytes).subspan(start, length)));
  if (content > 0) split.lastFilledField = number;
  if (content > static_cast<std::size_t>(FIELD_WIDTH) &&
      split.firstOverlongField == 0) {
    split.firstOverlongField = number;
  }
  if (number <= FIELD_SLOTS) {
    copyField(line, start,
              std::min(length, static_cast<std::size_t>(FIELD_WIDTH)),
              fields[static_cast<std::size_t>(number - 1)]);
  }
}

}  // namespace

SplitLine toriwake(const LineBuffer& line, FieldList& fields) {
  for (int slot = 0; slot < BLANKED_SLOTS; ++slot) fields[slot].fill(BLANK);
  const PaddedLine padded(line);
  SplitLine split{0, 0, 0};
  // Every comma lies before the end of the trimmed line, as a comma is no
  // blank; the blanks after it belong to no field.
  const auto lineLength = static_cast<std::size_t>(trimmedLength(line));
  const CommaMask commas = findCommas(line);
  std::size_t fieldStart = 0;
  const auto takeFieldsBefore = [&](std::uint64_t bits, std::size_t base) {
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t comma =
          base + static_cast<std::size_t>(std::countr_zero(bits));
      takeField(padded, fieldStart, comma, fields, split);
      fieldStart = comma + 1;
    }
  };
  takeFieldsBefore(commas.low, 0);
  takeFieldsBefore(commas.high, 64);
  takeField(padded, fieldStart, lineLength, fields, split);
  return split;
}

}  // namespace korven
