#include "dataset/splitter.h"

#include "format/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace korven {

namespace {

// The first comma from `from` on, or `end` when there is none.
const char* commaOrEnd(const char* from, const char* end) {
  if (from == end) return end;
  const void* comma =
      std::memchr(from, ',', static_cast<std::size_t>(end - from));
  return comma == nullptr ? end : static_cast<const char*>(comma);
}

constexpr std::size_t WORD = sizeof(std::uint64_t);

// The WORD bytes at `bytes`, byte i in bits 8 * i to 8 * i + 7 whatever the
// machine's byte order; written out, as compilers make this one load.
std::uint64_t wordAt(const char* bytes) {
  const auto byte = [bytes](std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  };
  return byte(0) | byte(1) | byte(2) | byte(3) | byte(4) | byte(5) | byte(6) |
         byte(7);
}

// Puts `word` into the WORD bytes at `bytes`, as wordAt takes them.
void putWordAt(char* bytes, std::uint64_t word) {
  for (std::size_t i = 0; i < WORD; ++i)
    bytes[i] = static_cast<char>(static_cast<unsigned char>(word >> (8 * i)));
}

// The last `count` bytes of `line`, fewer than WORD, as wordAt gives them,
// with zeros after them.
std::uint64_t lastBytesOf(std::string_view line, std::size_t count) {
  const std::size_t at = line.size() - count;
  // The last word of a line of a word or more, shifted down to the bytes
  // from `at` on.
  if (line.size() >= WORD) {
    return wordAt(line.data() + line.size() - WORD) >> (8 * (WORD - count));
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(line[at + i])} << (8 * i);
  }
  return word;
}

// The commas in `word`: the high bit of each byte that is one, all else
// clear.
std::uint64_t commasIn(std::uint64_t word) {
  constexpr std::uint64_t COMMAS = 0x2C2C2C2C2C2C2C2CU;
  constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7FU;
  // Zero where a comma stands. Adding LOW_BITS to the low bits of any other
  // byte sets its high bit, without a carry into the next byte.
  const std::uint64_t x = word ^ COMMAS;
  return ~(((x & LOW_BITS) + LOW_BITS) | x) & ~LOW_BITS;
}

std::size_t appendBytes(RowTextRoom text, std::size_t at,
                        std::string_view bytes) {
  if (bytes.empty()) return at;  // its data may be null
  std::memcpy(text.data() + at, bytes.data(), bytes.size());
  return at + bytes.size();
}

// Every field trimmed and looked at, the first MAX_FIELDS appended to `text`
// one by one.
SplitLine splitFieldByField(std::string_view line, RowTextRoom text) {
  SplitLine split{0, 0, 0, 0, 0, 0};
  std::size_t used = 0;
  const char* const lineEnd = line.data() + line.size();
  for (const char* field = line.data();;) {
    const char* end = commaOrEnd(field, lineEnd);
    // Blanks before a comma are filler, not content.
    const std::string_view content =
        withoutTrailingBlanks({field, static_cast<std::size_t>(end - field)});
    const std::int32_t number = ++split.fieldCount;
    if (!content.empty()) split.lastFilledField = number;
    if (content.size() > static_cast<std::size_t>(FIELD_WIDTH) &&
        split.firstOverlongField == 0) {
      split.firstOverlongField = number;
    }
    if (number == 1) split.keyLength = content.size();
    if (number <= MAX_FIELDS) {
      used = appendBytes(text, used, content);
      text[used++] = ',';
    }
    if (end == lineEnd) break;
    field = end + 1;
  }
  split.keptFields = std::min(split.fieldCount, MAX_FIELDS);
  split.textLength = used;
  return split;
}

}  // namespace

SplitLine splitDataLine(std::string_view line, RowTextRoom text) {
  // Every comma lies before the end of the trimmed line, as a comma is no
  // blank.
  line = withoutTrailingBlanks(
      {line.data(), std::min(line.size(), std::size_t{LINE_WIDTH})});
  // Most lines are their own text: at most MAX_FIELDS fields, none longer
  // than FIELD_WIDTH, none with blanks to drop before its comma. The others
  // take the longer way.
  const char* const bytes = line.data();
  const std::size_t size = line.size();
  std::size_t fieldStart = 0;
  std::size_t keyLength = size;
  std::int32_t fieldCount = 1;
  std::int32_t lastFilledField = 0;
  bool ownText = true;
  const auto endField = [&](std::size_t end) {
    if (end == fieldStart) return;
    lastFilledField = fieldCount;
    ownText &= (end - fieldStart <= FIELD_WIDTH) & (bytes[end - 1] != BLANK);
  };
  // The fields ended by the commas in `word`, the bytes from `at` on.
  const auto endFieldsIn = [&](std::size_t at, std::uint64_t word) {
    for (std::uint64_t commas = commasIn(word); commas != 0;
         commas &= commas - 1) {
      const std::size_t comma =
          at + static_cast<std::size_t>(std::countr_zero(commas)) / 8;
      endField(comma);
      if (fieldCount == 1) keyLength = comma;
      ++fieldCount;
      fieldStart = comma + 1;
    }
  };
  // The commas a word at a time, not with a call for each, each word put
  // into the text as it is looked at; the bytes after the last whole word
  // once at the end. The text has room for a whole last word: a line of at
  // most LINE_WIDTH bytes takes at most LINE_WIDTH / WORD words.
  static_assert(LINE_WIDTH % WORD == 0 && ROW_TEXT_WIDTH > LINE_WIDTH);
  std::size_t at = 0;
  for (; size - at >= WORD; at += WORD) {
    const std::uint64_t word = wordAt(bytes + at);
    putWordAt(text.data() + at, word);
    endFieldsIn(at, word);
  }
  if (at < size) {
    const std::uint64_t word = lastBytesOf(line, size - at);
    putWordAt(text.data() + at, word);
    endFieldsIn(at, word);
  }
  endField(size);
  if (!ownText || fieldCount > MAX_FIELDS) return splitFieldByField(line, text);
  text[size] = ',';
  return {fieldCount, 0, lastFilledField, fieldCount, size + 1, keyLength};
}

}  // namespace korven
