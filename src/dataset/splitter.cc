#include "dataset/splitter.h"

#include <algorithm>
#include <cstring>

namespace korven {

namespace {
constexpr int BLANKED_SLOTS = 6;
}

SplitLine toriwake(const LineBuffer& line, FieldList& fields) {
  for (int slot = 0; slot < BLANKED_SLOTS; ++slot) fillBlanks(fields[slot]);
  SplitLine split{0, 0, 0};
  const int lineLength = trimmedLength(line);
  const char* const start = line.data();
  int fieldStart = 0;  // 0-based position of the field's first byte
  for (;;) {
    const auto* comma = static_cast<const char*>(
        std::memchr(start + fieldStart, ',',
                    static_cast<std::size_t>(lineLength - fieldStart)));
    const int fieldEnd =
        comma != nullptr ? static_cast<int>(comma - start) : lineLength;
    const int number = ++split.fieldCount;
    const std::string_view field(
        start + fieldStart, static_cast<std::size_t>(fieldEnd - fieldStart));
    const int content = trimmedLength(field);
    if (content > 0) split.lastFilledField = number;
    if (content > FIELD_WIDTH && split.firstOverlongField == 0) {
      split.firstOverlongField = number;
    }
    if (number <= FIELD_SLOTS && !field.empty()) {
      Field& slot = fields[static_cast<std::size_t>(number - 1)];
      std::memcpy(slot.data(), field.data(),
                  std::min(field.size(), slot.size()));
    }
    if (comma == nullptr) return split;
    fieldStart = fieldEnd + 1;
  }
}

}  // namespace korven
