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

class Splitter {
 public:
  Splitter(const LineBuffer& line, FieldList& fields)
      : line_(line), fields_(fields) {}

  // The field from 0-based `start` up to `end`, not included.
  void takeField(std::size_t start, std::size_t end) {
    const int number = ++split_.fieldCount;
    const std::size_t length = end - start;
    const int content =
        trimmedLength(std::span(line_.bytes).subspan(start, length));
    if (content > 0) split_.lastFilledField = number;
    if (content > FIELD_WIDTH && split_.firstOverlongField == 0) {
      split_.firstOverlongField = number;
    }
    if (number <= FIELD_SLOTS && length > 0) {
      copyField(line_, start,
                std::min(length, static_cast<std::size_t>(FIELD_WIDTH)),
                fields_[static_cast<std::size_t>(number - 1)]);
    }
  }

  const PaddedLine& line() const { return line_; }
  SplitLine result() const { return split_; }

 private:
  PaddedLine line_;
  FieldList& fields_;
  SplitLine split_{0, 0, 0};
};

}  // namespace

SplitLine toriwake(const LineBuffer& line, FieldList& fields) {
  for (int slot = 0; slot < BLANKED_SLOTS; ++slot) fields[slot].fill(BLANK);
  Splitter splitter(line, fields);
  // Every comma lies before the end of the trimmed line, as a comma is no
  // blank; the blanks after it belong to no field.
  const auto lineLength = static_cast<std::size_t>(trimmedLength(line));
  std::size_t fieldStart = 0;
  for (std::size_t at = 0; at < lineLength; at += WORD) {
    for (std::uint64_t commas = commaBits(splitter.line().word(at));
         commas != 0; commas &= commas - 1) {
      const std::size_t comma =
          at + static_cast<std::size_t>(std::countr_zero(commas)) / 8;
      splitter.takeField(fieldStart, comma);
      fieldStart = comma + 1;
    }
  }
  splitter.takeField(fieldStart, lineLength);
  return splitter.result();
}

}  // namespace korven
