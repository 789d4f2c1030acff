#include "match/near_misses.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "format/text.h"
#include "match/matcher.h"
#include "support/text_helpers.h"

namespace korven {
namespace {

using testing::Rows;
using testing::setRows;

// Keys alone: the near misses look at nothing else.
Rows keyRows(const std::vector<std::string>& keys) {
  Rows rows;
  for (const std::string& key : keys) rows.push_back({key});
  return rows;
}

struct NearMissCase {
  const char* name;
  std::vector<std::string> keysA;
  std::vector<std::string> keysB;
  std::int32_t count;
  std::int32_t lineB;  // of the first pair; 0 when there is none
  std::int32_t lineA;
  TextEncoding encodingA = TextEncoding::Ascii;
  TextEncoding encodingB = TextEncoding::Ascii;
};

void PrintTo(const NearMissCase& c, std::ostream* os) { *os << c.name; }

// The keys of the B rows that no A row took, in B order, and the A rows
// each would pair with, worked out by hand.
const NearMissCase NEAR_MISS_CASES[] = {
    {"None", {"K1", "K2"}, {"K1", "K3"}, 0, 0, 0},
    {"NoneWithoutUnmatchedRows", {"k1", "K2"}, {"K2"}, 0, 0, 0},
    {"NoneWithoutUnpairedARows", {"K1"}, {"K1", "k1"}, 0, 0, 0},
    {"OnePair", {"K1", "K2"}, {"K1", "k2"}, 1, 2, 2},
    // The quoted score file: every B key in quotes.
    {"EveryKeyQuoted",
     {"番号", "30101", "30102", "30103"},
     {"\"番号\"", "\"30101\"", "\"30102\""},
     3,
     1,
     1,
     TextEncoding::Utf8,
     TextEncoding::Utf8},
    // Matched rows take no part: A's K1 took B's K1, so B's k1 pairs with
    // the second A K1, which took nothing.
    {"MatchedRowsStayOut", {"K1", "K1"}, {"K1", "k1"}, 1, 2, 2},
    // Each B row, in B order, takes the first A row of its normalized key
    // in A order that no earlier B row took; B rows beyond them take none.
    // A's "01" took B's "01" in the matching and takes part no more.
    {"DuplicatesOnBothSides",
     {"X", "01", "001", "Y", "0001"},
     {"\"1\"", "Z", "\t1", "1", "x", "01"},
     3,
     1,
     3},
    {"FirstARowInAOrder", {"1", "01", "001", "0001"}, {"00001", "k"}, 1, 1, 1},
    {"MoreBRowsThanARows", {"K", "A"}, {"k", "k", "\"K\"", " K"}, 1, 1, 1},
    // The first pair is the first B row that pairs, not the first B row.
    {"FirstPairIsTheFirstThatPairs",
     {"K7", "K8"},
     {"X", "Y", "k8", "k7"},
     2,
     3,
     2},
    // Shift_JIS against UTF-8, each read in its own encoding.
    {"ShiftJisFullWidthAgainstUtf8",
     {"\x82\x52\x82\x4F\x82\x50"},  // ３０１ in Shift_JIS
     {"301"},
     1,
     1,
     1,
     TextEncoding::ShiftJis,
     TextEncoding::Ascii},
    {"EmptyKeysPair", {"K", ""}, {"\"\""}, 1, 1, 2},
};

class NearMissPairing : public ::testing::TestWithParam<NearMissCase> {};

TEST_P(NearMissPairing, PairsOneToOneInBOrder) {
  const NearMissCase& c = GetParam();
  auto sets = std::make_unique<DataSets>();
  DataSet& a = (*sets)[DataSetId::A];
  DataSet& b = (*sets)[DataSetId::B];
  setRows(a, 1, keyRows(c.keysA));
  setRows(b, 1, keyRows(c.keysB));
  a.encoding = c.encodingA;
  b.encoding = c.encodingB;
  matchDataSets(a, b);
  std::vector<int> partners;
  for (int row = 1; row <= a.rows; ++row)
    partners.push_back(a.table.record(row).partner);

  const NearMisses found = findNearMisses(a, b);
  EXPECT_EQ(found.count, c.count);
  EXPECT_EQ(found.lineB, c.lineB);
  EXPECT_EQ(found.lineA, c.lineA);
  if (c.count > 0) {
    EXPECT_EQ(found.keyB, withoutTrailingBlanks(c.keysB[c.lineB - 1]));
    if (c.encodingA != TextEncoding::ShiftJis) {
      EXPECT_EQ(found.keyA, c.keysA[c.lineA - 1]);
    }
  }
  // The matching stays as it was.
  for (int row = 1; row <= a.rows; ++row)
    EXPECT_EQ(a.table.record(row).partner, partners[row - 1]) << row;
  EXPECT_EQ(findNearMisses(a, b).count, c.count) << "a second search";
}

INSTANTIATE_TEST_SUITE_P(Cases, NearMissPairing,
                         ::testing::ValuesIn(NEAR_MISS_CASES),
                         [](const auto& info) { return info.param.name; });

// The keys as the console shows them: a Shift_JIS key in UTF-8, control
// characters as question marks.
TEST(NearMisses, ShowTheKeysOfTheFirstPair) {
  auto sets = std::make_unique<DataSets>();
  DataSet& a = (*sets)[DataSetId::A];
  DataSet& b = (*sets)[DataSetId::B];
  setRows(a, 1, keyRows({"\x82\x52\x82\x4F\x81\x40"}));  // ３０ and U+3000
  setRows(b, 1, keyRows({"\t30\x1B"}));
  a.encoding = TextEncoding::ShiftJis;
  b.encoding = TextEncoding::Ascii;
  // ESC is no blank: these keys do not pair.
  matchDataSets(a, b);
  EXPECT_EQ(findNearMisses(a, b).count, 0);

  setRows(b, 1, keyRows({"\t30\t"}));
  matchDataSets(a, b);
  const NearMisses found = findNearMisses(a, b);
  EXPECT_EQ(found.count, 1);
  EXPECT_EQ(found.keyA, "３０　");
  EXPECT_EQ(found.keyB, "?30?");
}

// The largest sets: every row of each pairs, one to one, in order.
TEST(NearMisses, PairEveryRowOfTheLargestSets) {
  auto sets = std::make_unique<DataSets>();
  DataSet& a = (*sets)[DataSetId::A];
  DataSet& b = (*sets)[DataSetId::B];
  std::vector<std::string> keysA;
  std::vector<std::string> keysB;
  for (int i = 1; i <= MOST_ROWS; ++i) {
    keysA.push_back("k" + std::to_string(i % 100));
    keysB.push_back("0K" + std::to_string((MOST_ROWS + 1 - i) % 100));
  }
  setRows(a, 1, keyRows(keysA));
  setRows(b, 1, keyRows(keysB));
  matchDataSets(a, b);
  const NearMisses found = findNearMisses(a, b);
  EXPECT_EQ(found.count, MOST_ROWS);
  EXPECT_EQ(found.lineB, 1);
  EXPECT_EQ(found.lineA, 99);  // the first A row of k99
}

}  // namespace
}  // namespace korven
