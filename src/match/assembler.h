// The line assembler: fields joined into one comma-separated output line.
#pragma once

#include <array>
#include <cstdint>

#include "dataset/fields.h"
#include "dataset/tables.h"

namespace korven {

// The most gap commas a caller asks for: an unmatched B row's second field
// stands in column nA + 1, at most MAX_FIELDS + 1.
inline constexpr int MAX_SECOND_COLUMN = MAX_FIELDS + 1;

// Room for the longest line that can be assembled: every slot full, each
// with its comma, and the most gap commas. A joined row can be longer than
// LINE_WIDTH; it is built whole and written whole.
inline constexpr int ROW_WIDTH =
    FIELD_SLOTS * (FIELD_WIDTH + 1) + (MAX_SECOND_COLUMN - 2);
using RowBuffer = std::array<char, ROW_WIDTH>;

// Joins slots 1 to `joinCount` of `fields` into `line`: each slot without its
// trailing blanks, each followed by a comma; when `secondColumn` is 3 or
// more, `secondColumn` - 2 more commas follow the first field's, so that the
// second field stands in that column. Sets `lineLength` to the bytes of the
// line; the rest of `line` is blanks. Callers pass `joinCount` from 0 to
// FIELD_SLOTS and `secondColumn` up to MAX_SECOND_COLUMN; anything else
// aborts, as no caller can reach it.
void kumitate(std::int32_t joinCount, std::int32_t& lineLength,
              std::int32_t secondColumn, const FieldList& fields,
              RowBuffer& line);

}  // namespace korven
