// Near misses: B rows that no A row took whose keys differ from the key of
// an A row that took none only in how they are written.
#pragma once

#include <cstdint>
#include <string_view>

#include "dataset/data_set.h"

namespace korven {

struct NearMisses {
  std::int32_t count = 0;
  // The first pair, in B order: each row's line in its data file (a row's
  // number is its line's) and its key as the console shows it (showKey),
  // valid until the next search.
  std::int32_t lineB = 0;
  std::int32_t lineA = 0;
  std::string_view keyB = {};
  std::string_view keyA = {};
};

// After matchDataSets: pairs each B row that no A row took, in B order, one
// to one with the first A row, in A order, that took no B row, has no such
// pair yet, and whose key is equal to the B row's once both are normalized
// (normalizeKey, each in its set's encoding). The sets and their matching
// stay as they are. Static storage; cannot fail.
NearMisses findNearMisses(const DataSet& a, const DataSet& b);

}  // namespace korven
