// Data sets for the benchmarks: rows of six fields whose keys follow one of
// a few patterns, as text lines and as filled tables.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "dataset/data_set.h"
#include "dataset/limits.h"

namespace korven::bench {

enum class KeyPattern {
  DistinctHalfShared,  // keys distinct within a set; B's even rows share A's
  AllEqual,            // one key for every row of both sets
  NoneShared,          // no key of A occurs in B
};

inline constexpr std::array<KeyPattern, 3> ALL_PATTERNS = {
    KeyPattern::DistinctHalfShared, KeyPattern::AllEqual,
    KeyPattern::NoneShared};

// The largest data set a run accepts, and the smaller sizes that show how
// the cost grows.
inline constexpr int LARGEST_SET = MOST_ROWS;
inline constexpr std::array<int, 3> SET_SIZES = {300, 1000, LARGEST_SET};

// A short name for benchmark names, such as "distinct-half-shared".
std::string_view patternName(KeyPattern pattern);

// The six fields of row `row` (counted from 1) of set `set`.
std::array<std::string, MAX_FIELDS> rowFields(DataSetId set, KeyPattern pattern,
                                              int row);

// Rows 1 to `rows` as the lines of a data file, each ending with LF.
std::string dataFileText(DataSetId set, KeyPattern pattern, int rows);

// The B rows, of `rows`, that no A row takes.
int expectedUnmatched(KeyPattern pattern, int rows);

// Fills both tables and their counts as loading the two data files would:
// each row's line split by splitDataLine.
void fillDataSets(DataSets& sets, KeyPattern pattern, int rows);

}  // namespace korven::bench
