#include "dataset/splitter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korven {

namespace {

constexpr int BLANKED_SLOTS = 6;
constexpr std::size_t WORD = sizeof(std::uint64_t);
constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t COMMAS = 0x2C2C2C2C2C2C2C2CULL;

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

// The high bit of every byte of `word` that is a comma, and no other bit.
std::uint64_t commaBits(std::uint64_t word) {
  const std::uint64_t x = word ^ COMMAS;
  return ~(((x & LOW_BITS) + LOW_BITS) | x | LOW_BITS);
}

// Copies `length` bytes (at most FIELD_WIDTH) of the line from `from` to
// the start of `slot`, a word at a time; the slot's later bytes keep what
// they held.
void copyField(const PaddedLine& line, std::size_t from, std::size_t length,
               Field& slot) {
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
void takeField(const PaddedLine& line, std::size_t start, std::size_t end,
               FieldList& fields, SplitLine& split) {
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
  std::size_t fieldStart = 0;
  std::size_t at = 0;
  std::uint64_t commas = lineLength > 0 ? commaBits(padded.word(0)) : 0;
  for (;;) {
    std::size_t fieldEnd = lineLength;  // the last field ends the line
    if (commas != 0) {
      fieldEnd = at + static_cast<std::size_t>(std::countr_zero(commas)) / 8;
      commas &= commas - 1;
    } else if ((at += WORD) < lineLength) {
      commas = commaBits(padded.word(at));
      continue;
    }
    takeField(padded, fieldStart, fieldEnd, fields, split);
    if (fieldEnd == lineLength) return split;
    fieldStart = fieldEnd + 1;
  }
}

}  // namespace korven
