#include "match/matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/tables_by_hand.h"
#include "support/text_helpers.h"

namespace korven {
namespace {

using testing::padded;
using testing::Rows;
using testing::rowText;
using testing::setRows;

// The matcher on tables set up by hand.
class MatcherTest : public testing::TablesByHand {
 protected:
  void match() { matchDataSets(a(), b()); }
  // The B row that A row `row` took, 0 for none.
  int partner(int row) { return a().table.record(row).partner; }
  // The partner of every A row, in order.
  std::vector<int> partners() {
    std::vector<int> all;
    for (int row = 1; row <= a().rows; ++row) all.push_back(partner(row));
    return all;
  }
  std::vector<bool> consumed() {
    std::vector<bool> flags;
    for (int row = 1; row <= b().rows; ++row) {
      flags.push_back(isConsumed(b(), row));
    }
    return flags;
  }
  // Every row's text, A's then B's: matching changes none of them.
  std::vector<std::string> texts() {
    std::vector<std::string> all;
    for (int row = 1; row <= a().rows; ++row) all.push_back(rowText(a(), row));
    for (int row = 1; row <= b().rows; ++row) all.push_back(rowText(b(), row));
    return all;
  }
};

// The rows of A and B, and what one matching step makes of them.
struct Pairing {
  const char* name;
  int fieldsA;
  Rows a;
  int fieldsB;
  Rows b;
  std::vector<int> partners;   // the B row each A row took, 0 for none
  std::vector<bool> consumed;  // of each B row
  int unmatched;               // B rows that no A row took
};

void PrintTo(const Pairing& c, std::ostream* os) { *os << c.name; }

class MatcherPairing : public MatcherTest,
                       public ::testing::WithParamInterface<Pairing> {};

TEST_P(MatcherPairing, TakesTheRowsItShould) {
  const Pairing& c = GetParam();
  setA(c.fieldsA, c.a);
  setB(c.fieldsB, c.b);
  const std::vector<std::string> before = texts();
  match();
  EXPECT_EQ(partners(), c.partners);
  EXPECT_EQ(consumed(), c.consumed);
  EXPECT_EQ(countUnmatched(b()), c.unmatched);
  EXPECT_EQ(texts(), before) << "the rows themselves stay as they were";
}

INSTANTIATE_TEST_SUITE_P(
    Pairings, MatcherPairing,
    ::testing::Values(
        // A rows with the same key take the B rows with that key one by one,
        // each in its own order, whatever other keys stand between them.
        Pairing{"RepeatedKeyPairsInOrderAndSurplusARowsGetNone",
                2,
                {{"K", "a1"},
                 {"J", "aj"},
                 {"K", "a2"},
                 {"K", "a3", "x3", "x4", "x5"}},
                3,
                {{"J", "bj", "cj"}, {"K", "b1", "c1"}, {"K", "b2", "c2"}},
                {2, 1, 3, 0},
                {true, true, true},
                0},
        Pairing{"SurplusBRowsStayUnmatched",
                1,
                {{"K"}},
                2,
                {{"K", "b1"}, {"K", "b2"}, {"K", "b3"}},
                {1},
                {true, false, false},
                2},
        Pairing{"SingleFieldBStillConsumesItsRows",
                2,
                {{"K", "a", "old3"}, {"L", "b"}},
                1,
                {{"M"}, {"K"}},
                {2, 0},
                {false, true},
                1},
        Pairing{"EmptyKeysPair",
                2,
                {{"", "a"}, {"K", "b"}},
                2,
                {{"K", "bk"}, {"", "b-empty"}, {"", "b-second"}},
                {2, 1},
                {true, true, false},
                1},
        // All bytes count: case and a leading blank make keys differ, a
        // multi-byte character is compared byte by byte; a trailing blank is
        // filler, so the last A row takes B's first.
        Pairing{"KeysDifferingInCaseOrLeadingBlankDoNotMatch",
                1,
                {{"k1"}, {" K1"}, {"北野"}, {"K1 "}},
                2,
                {{"K1", "b"}, {"北里", "n"}},
                {0, 0, 0, 1},
                {true, false},
                1},
        Pairing{"WithoutBRowsNoARowHasAPartner",
                2,
                {{"K", "a", "old3", "old4", "old5", "old6"}, {"L", "b"}},
                4,
                {},
                {0, 0},
                {},
                0},
        Pairing{"WithoutARowsEveryBRowIsUnmatched",
                3,
                {},
                2,
                {{"K", "b"}, {"K", "c"}, {"L", "d"}},
                {},
                {false, false, false},
                3}),
    [](const auto& info) { return std::string(info.param.name); });

// A consumed row keeps its key and matches no more.
TEST_F(MatcherTest, ConsumedRowKeepsItsKey) {
  const std::string key = "K" + std::string(38, 'x') + "9";  // 40 bytes
  setA(1, {{key}, {key}});
  setB(2, {{key, "first"}, {"Kx", "other"}});
  match();
  EXPECT_EQ(b().table.key(1), key);
  EXPECT_EQ(rowText(b(), 1), key + ",first,");
  EXPECT_EQ(partner(2), 0) << "a consumed key matches no more";
  EXPECT_EQ(b().table.record(1).partner, 1) << "taken by A row 1";
}

// A second matching step starts over: partners come from this step alone.
TEST_F(MatcherTest, ASecondStepStartsOver) {
  setA(2, {{"K", "a"}});
  setB(2, {{"K", "b2"}});
  match();
  setA(2, {{"L", "a"}});
  match();
  EXPECT_EQ(partner(1), 0);
  EXPECT_EQ(consumed(), (std::vector<bool>{false}));
}

// The pairing written out plainly on 40-byte keys padded with blanks: each
// A row in order scans B from row 1 for the first unconsumed row with an
// equal key.
std::vector<int> referencePartners(const std::vector<std::string>& aKeys,
                                   const std::vector<std::string>& bKeys) {
  std::vector<int> partners;
  std::vector<bool> taken(bKeys.size(), false);
  for (const std::string& key : aKeys) {
    int partner = 0;
    for (std::size_t l = 0; l < bKeys.size() && partner == 0; ++l) {
      if (!taken[l] &&
          padded(bKeys[l], FIELD_WIDTH) == padded(key, FIELD_WIDTH)) {
        taken[l] = true;
        partner = static_cast<int>(l) + 1;
      }
    }
    partners.push_back(partner);
  }
  return partners;
}

Rows rowsOf(const std::vector<std::string>& keys, char tag) {
  Rows rows;
  for (std::size_t row = 0; row < keys.size(); ++row) {
    rows.push_back({keys[row], std::string(1, tag) + std::to_string(row + 1)});
  }
  return rows;
}

void runAgainstReference(int fieldsA, int fieldsB,
                         const std::vector<std::string>& aKeys,
                         const std::vector<std::string>& bKeys) {
  auto sets = std::make_unique<DataSets>();
  DataSet& a = (*sets)[DataSetId::A];
  DataSet& b = (*sets)[DataSetId::B];
  setRows(a, fieldsA, rowsOf(aKeys, 'a'));
  setRows(b, fieldsB, rowsOf(bKeys, 'b'));
  matchDataSets(a, b);
  const std::vector<int> want = referencePartners(aKeys, bKeys);
  std::vector<int> takenBy(bKeys.size() + 1, 0);
  for (int row = 1; row <= a.rows; ++row) {
    const int partner = want[static_cast<std::size_t>(row - 1)];
    ASSERT_EQ(a.table.record(row).partner, partner) << "A row " << row;
    takenBy[static_cast<std::size_t>(partner)] = row;
  }
  std::int32_t unmatched = 0;
  for (int row = 1; row <= b.rows; ++row) {
    const int by = takenBy[static_cast<std::size_t>(row)];
    ASSERT_EQ(b.table.record(row).partner, by) << "B row " << row;
    ASSERT_EQ(isConsumed(b, row), by != 0) << "B row " << row;
    if (by == 0) ++unmatched;
  }
  EXPECT_EQ(countUnmatched(b), unmatched);
}

// Keys from a few bytes and tokens, so that most repeat many times; blanks
// before and after.
TEST(MatcherCrossCheck, AgreesWithThePlainScanOnRandomData) {
  const std::vector<std::string> tokens = {"a", "b", "A", " ", "北", "7"};
  for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto randomKey = [&] {
      if (random() % 50 == 0) return std::string(40, 'z');
      std::string key;
      for (auto n = random() % 4; n > 0; --n) {
        key += tokens[random() % tokens.size()];
      }
      return key;
    };
    const auto randomKeys = [&](int count) {
      std::vector<std::string> keys;
      for (int i = 0; i < count; ++i) keys.push_back(randomKey());
      return keys;
    };
    const int nA = 2 + static_cast<int>(random() % (MAX_FIELDS - 1));
    const int nB = 2 + static_cast<int>(random() % (MAX_FIELDS - 1));
    const int rowsA = seed % 3 == 0 ? 2999 : static_cast<int>(random() % 3000);
    const int rowsB = seed % 2 == 0 ? 2999 : static_cast<int>(random() % 3000);
    runAgainstReference(nA, nB, randomKeys(rowsA), randomKeys(rowsB));
  }
}

// Many distinct keys whose bytes are the same but for the first or the last.
TEST(MatcherCrossCheck, KeysDifferingOnlyInTheirFirstOrLastByte) {
  const std::string middle(38, 'm');
  std::vector<std::string> keys;
  for (char first = '0'; first < '0' + 50; ++first) {
    for (char last = '0'; last < '0' + 50; ++last) {
      keys.push_back(first + middle + last);
    }
  }
  std::mt19937 random(7);
  std::vector<std::string> bKeys = keys;  // 2500 distinct keys
  for (int i = 0; i < 499; ++i) bKeys.push_back(keys[random() % keys.size()]);
  std::shuffle(bKeys.begin(), bKeys.end(), random);
  std::vector<std::string> aKeys;
  for (int i = 0; i < 2999; ++i) {
    // Some keys that B does not have: a first byte out of B's range, or a
    // short key.
    switch (random() % 10) {
      case 0:
        aKeys.push_back("~" + middle + keys[random() % keys.size()].back());
        break;
      case 1:
        aKeys.push_back(std::string(1, keys[random() % keys.size()][0]) + "m");
        break;
      default:
        aKeys.push_back(keys[random() % keys.size()]);
    }
  }
  runAgainstReference(2, 3, aKeys, bKeys);
  runAgainstReference(
      6, 6, std::vector<std::string>(aKeys.rbegin(), aKeys.rend()), bKeys);
}

TEST(MatcherCrossCheck, OneKeyForEveryRow) {
  const std::vector<std::string> same(2999, "K");
  runAgainstReference(2, 2, same, same);
  runAgainstReference(2, 2, std::vector<std::string>(1500, "K"), same);
  runAgainstReference(3, 4, same, std::vector<std::string>(10, "K"));
}

}  // namespace
}  // namespace korven
