#include "support/split_model.h"

namespace korven::testing {

namespace {

constexpr std::int32_t KEPT_FIELDS = 6;

std::string_view trimmed(std::string_view bytes) {
  const std::size_t last = bytes.find_last_not_of(BLANK);
  return bytes.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

}  // namespace

ExpectedSplit splitModel(std::string_view line) {
  const std::string_view text =
      trimmed(line.substr(0, static_cast<std::size_t>(LINE_WIDTH)));
  ExpectedSplit split;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end =
        comma == std::string_view::npos ? text.size() : comma;
    const std::string_view field = trimmed(text.substr(start, end - start));
    const std::int32_t number = ++split.fieldCount;
    split.fields[static_cast<std::size_t>(number - 1)] = field;
    if (!field.empty()) split.lastFilledField = number;
    if (field.size() > static_cast<std::size_t>(FIELD_WIDTH) &&
        split.firstOverlongField == 0) {
      split.firstOverlongField = number;
    }
    if (number == 1) split.keyLength = field.size();
    if (number <= KEPT_FIELDS) {
      split.text += field;
      split.text += ',';
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return split;
}

}  // namespace korven::testing
