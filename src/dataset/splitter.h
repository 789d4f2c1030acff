// The line splitter: a data line cut into its fields at every comma, kept
// as the text the row gives the result file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataset/data_set.h"

namespace korven {

struct SplitLine {
  // The commas of the line plus 1.
  std::int32_t fieldCount;
  // The number of the first field whose content (up to its last non-blank
  // byte) is longer than FIELD_WIDTH, or 0.
  std::int32_t firstOverlongField;
  // The number of the last field with content, or 0 when there is none.
  std::int32_t lastFilledField;
  // The fields kept: the first MAX_FIELDS.
  std::int32_t keptFields;
  std::size_t textLength;
  std::size_t keyLength;  // the first field's content
};

// Splits `line` (at most LINE_WIDTH bytes; blanks at its end belong to no
// field) and puts its first MAX_FIELDS fields into `text`, each without its
// trailing blanks and followed by a comma. Later fields are counted and
// looked at, not stored. Cannot fail: the text of a line always fits.
SplitLine splitDataLine(std::string_view line, RowTextRoom text);

}  // namespace korven
