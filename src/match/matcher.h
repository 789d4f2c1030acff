// The key matcher: data set B joined into data set A by key.
#pragma once

#include <cstdint>

#include "dataset/tables.h"

namespace korven {

// The byte written over the first byte of a B row's key once an A row has
// taken that row. A key never holds a comma, so it marks the row for good.
inline constexpr char CONSUMED_MARK = ',';

// For every A row in order, takes the lowest-numbered B row that has an
// equal key (all FIELD_WIDTH bytes) and is not consumed yet: copies its
// columns 2 to nB into A columns nA + 1 to nA + nB - 1 and marks it
// consumed. An A row without a partner gets blank merged columns. Time grows
// linearly with the rows, whatever the keys.
void matchDataSets(DataSets& sets);

// Whether B row `row` has been taken by an A row.
bool isConsumed(const DataSets& sets, int row);

// The number of B rows that no A row took.
std::int32_t countUnmatched(const DataSets& sets);

}  // namespace korven
