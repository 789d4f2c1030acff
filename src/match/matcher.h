// The key matcher: data set B joined into data set A by key.
#pragma once

#include <cstdint>

#include "dataset/data_set.h"

namespace korven {

// For every A row in order, takes the lowest-numbered B row that has an
// equal key and is not consumed yet, and records each as the other's
// partner; an A row without one keeps partner 0. Keys are equal when their
// contents are (as FIELD_WIDTH-byte fields padded with blanks would be):
// leading blanks and case count, trailing blanks never stand in a key. Time
// grows linearly with the rows, whatever the keys. Cannot fail.
void matchDataSets(DataSet& a, DataSet& b);

// Whether row `row` of B has been taken by an A row.
bool isConsumed(const DataSet& b, int row);

// The number of B rows that no A row took.
std::int32_t countUnmatched(const DataSet& b);

}  // namespace korven
