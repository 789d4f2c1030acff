// The two data set tables and the counts that describe them.
#pragma once

#include <array>
#include <cstdint>

#include "dataset/fields.h"
#include "textio/text.h"

namespace korven {

inline constexpr int MAX_FIELDS = 6;  // fields kept of a data line
inline constexpr int A_COLUMNS = 11;  // A's fields, then B's non-key fields
inline constexpr int B_COLUMNS = MAX_FIELDS;

// Rows 1 to MAX_ROWS by `Columns` columns of fields, addressed from 1 and
// kept column by column. Static storage, filled in place; never cleared as a
// whole.
template <int Columns>
class DataTable {
 public:
  Field& cell(int row, int column) {
    return columns_[static_cast<std::size_t>(column - 1)]
                   [static_cast<std::size_t>(row - 1)];
  }
  const Field& cell(int row, int column) const {
    return columns_[static_cast<std::size_t>(column - 1)]
                   [static_cast<std::size_t>(row - 1)];
  }

 private:
  std::array<std::array<Field, MAX_ROWS>, Columns> columns_{};
};

struct DataSets {
  DataTable<A_COLUMNS> no;   // data set A
  DataTable<B_COLUMNS> no2;  // data set B
  std::int32_t nreadA = 0;
  std::int32_t nreadB = 0;
  // The largest field count of the set's lines; 1 for a set without lines.
  // Loading sets them. All members start as zero, so that the tables can
  // live in zero-filled static storage that nothing touches before use.
  std::int32_t nA = 0;
  std::int32_t nB = 0;
};

}  // namespace korven
