// Helpers for the bytes that tests build and compare: blank-padded buffers
// and data set tables set up by hand.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_set.h"
#include "dataset/limits.h"
#include "format/text.h"

namespace korven::testing {

// `bytes` cut to LINE_WIDTH and padded with blanks, as a LineBuffer holds it.
LineBuffer lineOf(std::string_view bytes);

// All bytes of a buffer.
inline std::string bytesOf(std::span<const char> bytes) {
  return {bytes.data(), bytes.size()};
}

// `content` cut to `width` bytes and followed by `filler` up to `width`.
std::string padded(std::string_view content, std::size_t width = LINE_WIDTH,
                   char filler = BLANK);

inline std::string blanks(std::size_t count) {
  return std::string(count, BLANK);
}

// The fields of each row, in order; a row without fields is one empty field.
using Rows = std::vector<std::vector<std::string>>;

// Puts `rows` into the table of `set` as loading their lines would keep
// them (each field without its trailing blanks and followed by a comma), and
// sets the set's row count and field count. A row whose text would not fit
// is a fault of the test.
void setRows(DataSet& set, int fieldCount, const Rows& rows);

// The text of row `row` of `set`.
inline std::string rowText(const DataSet& set, int row) {
  return std::string(set.table.text(row));
}

}  // namespace korven::testing
