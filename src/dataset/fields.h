// Fields: the 40-byte slots that hold the parts of a data line.
#pragma once

#include <array>

#include "textio/text.h"

namespace korven {

// One field, padded on the right with blanks; two fields are equal when all
// their bytes are.
using Field = std::array<char, FIELD_WIDTH>;

inline constexpr int FIELD_SLOTS = 11;
// The fields of one line, or of one output row being assembled.
using FieldList = std::array<Field, FIELD_SLOTS>;

}  // namespace korven
