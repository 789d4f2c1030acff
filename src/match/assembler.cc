#include "match/assembler.h"

#include <cstdlib>
#include <cstring>

namespace korven {

void kumitate(std::int32_t joinCount, std::int32_t& lineLength,
              std::int32_t secondColumn, const FieldList& fields,
              RowBuffer& line) {
  if (joinCount < 0 || joinCount > FIELD_SLOTS ||
      secondColumn > MAX_SECOND_COLUMN) {
    std::abort();
  }
  fillBlanks(line);
  std::size_t length = 0;
  for (int slot = 0; slot < joinCount; ++slot) {
    const Field& field = fields[static_cast<std::size_t>(slot)];
    // The whole slot is copied: the bytes after its content are blanks, as
    // the line's must be, and a copy of fixed size is cheap. ROW_WIDTH leaves
    // room for it after the longest line that can come before.
    std::memcpy(line.data() + length, field.data(), field.size());
    length += static_cast<std::size_t>(trimmedLength(field));
    line[length++] = ',';
    if (slot == 0 && secondColumn >= 3) {
      const auto gap = static_cast<std::size_t>(secondColumn - 2);
      std::memset(line.data() + length, ',', gap);
      length += gap;
    }
  }
  lineLength = static_cast<std::int32_t>(length);
}

}  // namespace korven
