// The line splitter: a data line cut into its fields at every comma.
#pragma once

#include <cstdint>

#include "dataset/fields.h"
#include "textio/text.h"

namespace korven {

struct SplitLine {
  // The commas of the line plus 1.
  std::int32_t fieldCount;
  // The number of the first field whose content (up to its last non-blank
  // byte) is longer than FIELD_WIDTH, or 0. Such a field keeps its first
  // FIELD_WIDTH bytes in its slot.
  std::int32_t firstOverlongField;
  // The number of the last field with content, or 0 when there is none.
  std::int32_t lastFilledField;
};

// Splits `line` into `fields`. Slots 1 to 6 are blanked first; each field is
// copied to the start of its slot, the slot's other bytes keeping what they
// held. An empty field leaves its slot as it was. Fields beyond the
// FIELD_SLOTS slots are counted but not stored. Blanks at the end of the line
// belong to no field.
SplitLine toriwake(const LineBuffer& line, FieldList& fields);

}  // namespace korven
