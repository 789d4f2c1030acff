#include "dataset/splitter.h"

#include "format/text.h"

#include <algorithm>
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
  line = withoutTrailingBlanks(line.substr(0, LINE_WIDTH));
  // Most lines are their own text: at most MAX_FIELDS fields, none longer
  // than FIELD_WIDTH, none with blanks to drop before its comma. The others
  // take the longer way.
  const char* const lineEnd = line.data() + line.size();
  const char* field = line.data();
  const char* end = commaOrEnd(field, lineEnd);
  const auto keyLength = static_cast<std::size_t>(end - field);
  std::int32_t fieldCount = 1;
  std::int32_t lastFilledField = 0;
  std::ptrdiff_t longest = 0;
  bool blankBeforeComma = false;
  for (;;) {
    if (end != field) {
      lastFilledField = fieldCount;
      longest = std::max(longest, end - field);
      blankBeforeComma |= end[-1] == BLANK;
    }
    if (end == lineEnd) break;
    field = end + 1;
    end = commaOrEnd(field, lineEnd);
    ++fieldCount;
  }
  if (longest > FIELD_WIDTH || blankBeforeComma || fieldCount > MAX_FIELDS) {
    return splitFieldByField(line, text);
  }
  std::size_t textLength = appendBytes(text, 0, line);
  text[textLength++] = ',';
  return {fieldCount, 0, lastFilledField, fieldCount, textLength, keyLength};
}

}  // namespace korven
