// Near misses: B rows that no A row took whose keys differ from the key of
// an A row that took none only in how they are written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataset/data_set.h"
#include "encoding/key_forms.h"

namespace korven {

// One pair of rows: each row's line in its data file (a row's number is
// its line's) and its key as the console shows it (showKey), valid until
// the next search.
struct NearMissPair {
  std::int32_t lineB = 0;
  std::int32_t lineA = 0;
  std::string_view keyB = {};
  std::string_view keyA = {};
};

struct NearMisses {
  std::int32_t count = 0;
  // The first pair, in B order.
  NearMissPair first;
  // The kinds of steps (KeyStep) that some pair needs: a pair needs a kind
  // when its keys normalized with every step but that kind's differ. None
  // when no pair needs a kind alone.
  KeySteps kinds = 0;
  // One example for each kind found, in the order of KeyStep: the first
  // pair in B order that needs that kind and is no example yet (none for a
  // kind whose pairs are all examples already). Where no kind is found,
  // the first pair alone.
  std::array<NearMissPair, KEY_STEP_COUNT> examples = {};
  std::size_t exampleCount = 0;
};

// After matchDataSets: pairs each B row that no A row took, in B order, one
// to one with the first A row, in A order, that took no B row, has no such
// pair yet, and whose key is equal to the B row's once both are normalized
// (normalizeKey, each in its set's encoding), and tells the kinds of
// steps the pairs need, with examples. The sets and their matching stay as
// they are. Static storage; cannot fail.
NearMisses findNearMisses(const DataSet& a, const DataSet& b);

}  // namespace korven
