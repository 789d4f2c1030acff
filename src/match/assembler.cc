#include "match/assembler.h"

#include <cstdlib>
#include <cstring>

namespace korven {

namespace {

// Appends `field` without its trailing blanks, and a comma, at `length`;
// returns the new length. The whole slot is copied: the bytes after its
// content are blanks, as the line's must be, and a copy of fixed size is
// cheap. ROW_WIDTH leaves room for it after the longest line that can come
// before.
std::size_t appendField(RowBuffer& line, std::size_t length,
                        const Field& field) {
  std::memcpy(line.data() + length, field.data(), field.size());
  length += static_cast<std::size_t>(trimmedLength(field));
  line[length] = ',';
  return length + 1;
}

}  // namespace

void kumitate(std::int32_t joinCount, std::int32_t& lineLength,
              std::int32_t secondColumn, const FieldList& fields,
              RowBuffer& line) {
  if (joinCount < 0 || joinCount > FIELD_SLOTS ||
      secondColumn > MAX_SECOND_COLUMN) {
    std::abort();
  }
  fillBlanks(line);
  std::size_t length = 0;
  if (joinCount > 0) {
    length = appendField(line, 0, fields[0]);
    if (secondColumn >= 3) {
      // The second field stands in column secondColumn.
      const auto gap = static_cast<std::size_t>(secondColumn - 2);
      std::memset(line.data() + length, ',', gap);
      length += gap;
    }
  }
  for (std::size_t slot = 1; slot < static_cast<std::size_t>(joinCount);
       ++slot) {
    length = appendField(line, length, fields[slot]);
  }
  lineLength = static_cast<std::int32_t>(length);
}

}  // namespace korven
