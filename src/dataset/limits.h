// The limits of what the program takes in: rows, fields, the widths of a
// data line and of an answer at a prompt.
#pragma once

#include <array>

namespace korven {

// The rows a data set's table has room for, as the overflow message names
// them; a data set keeps one fewer, as the line that would fill the table
// is refused, whether or not more follow.
inline constexpr int TABLE_ROWS = 3000;
inline constexpr int MOST_ROWS = TABLE_ROWS - 1;
inline constexpr int MAX_FIELDS = 6;    // fields kept of a data line
inline constexpr int FIELD_WIDTH = 40;  // bytes of one field's content
inline constexpr int LINE_WIDTH = 80;   // bytes of one data line
// Bytes of an answer at a prompt: a file name, which may be a full path
// (Windows allows 259 characters, up to 777 bytes in UTF-8).
inline constexpr int NAME_WIDTH = 1024;

// One data line, padded on the right with blanks.
using LineBuffer = std::array<char, LINE_WIDTH>;
// One answer at a prompt, padded on the right with blanks.
using NameBuffer = std::array<char, NAME_WIDTH>;

}  // namespace korven
