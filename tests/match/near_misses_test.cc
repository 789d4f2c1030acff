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

// Data sets A and B of these keys in these encodings, matched as the run
// matches them; on the heap, as they are too large for the stack.
std::unique_ptr<DataSets> matchedSets(
    const std::vector<std::string>& keysA,
    const std::vector<std::string>& keysB,
    TextEncoding encodingA = TextEncoding::Ascii,
    TextEncoding encodingB = TextEncoding::Ascii) {
  auto sets = std::make_unique<DataSets>();
  DataSet& a = (*sets)[DataSetId::A];
  DataSet& b = (*sets)[DataSetId::B];
  setRows(a, 1, keyRows(keysA));
  setRows(b, 1, keyRows(keysB));
  a.encoding = encodingA;
  b.encoding = encodingB;
  matchDataSets(a, b);
  return sets;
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
  const auto sets = matchedSets(c.keysA, c.keysB, c.encodingA, c.encodingB);
  DataSet& a = (*sets)[DataSetId::A];
  DataSet& b = (*sets)[DataSetId::B];
  std::vector<int> partners;
  for (int row = 1; row <= a.rows; ++row)
    partners.push_back(a.table.record(row).partner);

  const NearMisses found = findNearMisses(a, b);
  EXPECT_EQ(found.count, c.count);
  EXPECT_EQ(found.first.lineB, c.lineB);
  EXPECT_EQ(found.first.lineA, c.lineA);
  if (c.count > 0) {
    EXPECT_EQ(found.first.keyB, withoutTrailingBlanks(c.keysB[c.lineB - 1]));
    if (c.encodingA != TextEncoding::ShiftJis) {
      EXPECT_EQ(found.first.keyA, c.keysA[c.lineA - 1]);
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
  // ３０ and U+3000; ESC is no blank: these keys do not pair.
  const auto sets = matchedSets({"\x82\x52\x82\x4F\x81\x40"}, {"\t30\x1B"},
                                TextEncoding::ShiftJis);
  DataSet& a = (*sets)[DataSetId::A];
  DataSet& b = (*sets)[DataSetId::B];
  EXPECT_EQ(findNearMisses(a, b).count, 0);

  setRows(b, 1, keyRows({"\t30\t"}));
  matchDataSets(a, b);
  const NearMisses found = findNearMisses(a, b);
  EXPECT_EQ(found.count, 1);
  EXPECT_EQ(found.first.keyA, "３０　");
  EXPECT_EQ(found.first.keyB, "?30?");
}

// The kinds a pair of keys needs: each kind whose steps left out leave the
// two forms apart. Worked out by hand.
struct KindCase {
  const char* name;
  std::string keyA;
  std::string keyB;
  KeySteps kinds;
  TextEncoding encodingA = TextEncoding::Utf8;
  TextEncoding encodingB = TextEncoding::Utf8;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

constexpr KeySteps FULL_WIDTH = stepBit(KeyStep::FullWidth);
constexpr KeySteps BLANKS = stepBit(KeyStep::Blanks);
constexpr KeySteps QUOTES = stepBit(KeyStep::Quotes);
constexpr KeySteps ZEROS = stepBit(KeyStep::Zeros);
constexpr KeySteps LETTER_CASE = stepBit(KeyStep::LetterCase);

const KindCase KIND_CASES[] = {
    // Each kind alone.
    {"FullWidthDigits", "0102", "０１０２", FULL_WIDTH},
    {"TrailingIdeographicSpace", "0103", "0103　", BLANKS},
    {"NoBreakSpace", "0103",
     "\xC2\xA0"
     "0103",
     BLANKS},
    {"BlanksAndTabs", "K1", " \tK1 ", BLANKS},
    {"Quotes", "30101", "\"30101\"", QUOTES},
    {"DroppedZeros", "0101", "101", ZEROS},
    {"SmallLetters", "A201", "a201", LETTER_CASE},
    // Combined.
    {"FullWidthSmallLetters", "AB", "ａｂ", FULL_WIDTH | LETTER_CASE},
    {"QuotesAroundBlanks", "K1", "\" K1 \"", BLANKS | QUOTES},
    {"FullWidthQuotes", "1", "＂1＂", FULL_WIDTH | QUOTES},
    {"ZerosInQuotes", "01", "\"1\"", QUOTES | ZEROS},
    {"EveryKind", "00K", "\t＂ｋ＂",
     FULL_WIDTH | BLANKS | QUOTES | ZEROS | LETTER_CASE},
    // Full-width zeros: both steps are needed.
    {"FullWidthZeros", "1", "００1", FULL_WIDTH | ZEROS},
    // Needing no kind alone: the same characters in two encodings.
    {"TwoEncodingsOnly", "\x93\x5F", "点", 0, TextEncoding::ShiftJis},
    {"TwoEncodingsAndFullWidth", "\x82\x52", "3", FULL_WIDTH,
     TextEncoding::ShiftJis, TextEncoding::Ascii},
};

class NearMissKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(NearMissKinds, AreThoseWithoutWhichTheKeysDiffer) {
  const KindCase& c = GetParam();
  const auto sets = matchedSets({c.keyA}, {c.keyB}, c.encodingA, c.encodingB);
  const NearMisses found =
      findNearMisses((*sets)[DataSetId::A], (*sets)[DataSetId::B]);
  ASSERT_EQ(found.count, 1);
  EXPECT_EQ(found.kinds, c.kinds);
  ASSERT_EQ(found.exampleCount, 1U) << "one pair, one example";
  EXPECT_EQ(found.examples[0].lineB, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NearMissKinds, ::testing::ValuesIn(KIND_CASES),
                         [](const auto& info) { return info.param.name; });

// The kinds of all pairs together, and an example of each in the order of
// the kinds: the first pair in B order that needs the kind and is no
// example yet; none for a kind whose pairs are all examples already.
TEST(NearMisses, GiveAnExampleOfEachKindFound) {
  struct Example {
    std::int32_t lineB;
    std::int32_t lineA;
  };
  struct Case {
    const char* name;
    std::vector<std::string> keysA;
    std::vector<std::string> keysB;
    KeySteps kinds;
    std::vector<Example> examples;
    TextEncoding encodingA = TextEncoding::Utf8;
  };
  // 点 and 数 in Shift_JIS.
  const std::string ten = "\x93\x5F";
  const std::string suu = "\x90\x94";
  const Case cases[] = {
      // The four mistakes of one file.
      {"FourKinds",
       {"0101", "0102", "0103", "X1", "X2", "X3", "A201"},
       {"101", "０１０２", "0103　", "a201"},
       FULL_WIDTH | BLANKS | ZEROS | LETTER_CASE,
       {{2, 2}, {3, 3}, {1, 1}, {4, 7}}},
      // Several pairs of one kind: the first in B order.
      {"ThreePairsOfOneKind",
       {"K1", "K2", "K3"},
       {"X", "k2", "k3", "k1"},
       LETTER_CASE,
       {{2, 2}}},
      // The first pair of the second kind is the first kind's example: the
      // next one is taken.
      {"TheNextPairOfAKind",
       {"AB", "CD", "E"},
       {"ａｂ", "ｃｄ", "e"},
       FULL_WIDTH | LETTER_CASE,
       {{1, 1}, {2, 2}}},
      // Every pair of the second kind is an example already: none more.
      {"NoPairLeftForAKind",
       {"AB"},
       {"ａｂ"},
       FULL_WIDTH | LETTER_CASE,
       {{1, 1}}},
      // No pair needs a kind alone (the same characters in two
      // encodings): the first pair, as the example.
      {"NoKindFound",
       {ten, suu},
       {"X", "数", "点"},
       0,
       {{2, 2}},
       TextEncoding::ShiftJis},
      {"KindsOfLaterPairsOnly",
       {ten, "K"},
       {"点", "k"},
       LETTER_CASE,
       {{2, 2}},
       TextEncoding::ShiftJis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sets =
        matchedSets(c.keysA, c.keysB, c.encodingA, TextEncoding::Utf8);
    const NearMisses found =
        findNearMisses((*sets)[DataSetId::A], (*sets)[DataSetId::B]);
    EXPECT_EQ(found.kinds, c.kinds);
    ASSERT_EQ(found.exampleCount, c.examples.size());
    for (std::size_t i = 0; i < c.examples.size(); ++i) {
      SCOPED_TRACE("example " + std::to_string(i + 1));
      EXPECT_EQ(found.examples[i].lineB, c.examples[i].lineB);
      EXPECT_EQ(found.examples[i].lineA, c.examples[i].lineA);
      EXPECT_EQ(found.examples[i].keyB,
                withoutTrailingBlanks(c.keysB[c.examples[i].lineB - 1]));
      if (c.encodingA == TextEncoding::Utf8) {
        EXPECT_EQ(found.examples[i].keyA, c.keysA[c.examples[i].lineA - 1]);
      }
    }
  }
}

// The largest sets: every row of each pairs, one to one, in order.
TEST(NearMisses, PairEveryRowOfTheLargestSets) {
  std::vector<std::string> keysA;
  std::vector<std::string> keysB;
  for (int i = 1; i <= MOST_ROWS; ++i) {
    keysA.push_back("k" + std::to_string(i % 100));
    keysB.push_back("0K" + std::to_string((MOST_ROWS + 1 - i) % 100));
  }
  const auto sets = matchedSets(keysA, keysB);
  const NearMisses found =
      findNearMisses((*sets)[DataSetId::A], (*sets)[DataSetId::B]);
  EXPECT_EQ(found.count, MOST_ROWS);
  EXPECT_EQ(found.first.lineB, 1);
  EXPECT_EQ(found.first.lineA, 99);  // the first A row of k99
}

}  // namespace
}  // namespace korven
