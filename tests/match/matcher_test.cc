#include "match/matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace korven {
namespace {

constexpr char SENTINEL = '#';

using Rows = std::vector<std::vector<std::string>>;

Field fieldOf(const std::string& content) {
  Field field;
  field.fill(BLANK);
  std::memcpy(field.data(), content.data(),
              std::min(content.size(), field.size()));
  return field;
}

std::string slotOf(const std::string& content) {
  const Field field = fieldOf(content);
  return std::string(field.data(), field.size());
}

std::string bytesOf(const Field& field) {
  return std::string(field.data(), field.size());
}

const std::string BLANK_FIELD(FIELD_WIDTH, BLANK);
const std::string SENTINEL_FIELD(FIELD_WIDTH, SENTINEL);

// Tables set up by hand: columns a row does not give are blanks up to column
// 6, and A's columns beyond 6 hold sentinels, so that the merged columns
// must be written to look right.
class MatcherTest : public ::testing::Test {
 protected:
  void setA(int fieldCount, const Rows& rows) {
    sets->nA = fieldCount;
    sets->nreadA = static_cast<int>(rows.size());
    for (int row = 1; row <= sets->nreadA; ++row) {
      const auto& values = rows[static_cast<std::size_t>(row - 1)];
      for (int column = 1; column <= A_COLUMNS; ++column) {
        const auto at = static_cast<std::size_t>(column - 1);
        sets->no.cell(row, column) = at < values.size() ? fieldOf(values[at])
                                     : column <= MAX_FIELDS
                                         ? fieldOf("")
                                         : fieldOf(SENTINEL_FIELD);
      }
    }
  }
  void setB(int fieldCount, const Rows& rows) {
    sets->nB = fieldCount;
    sets->nreadB = static_cast<int>(rows.size());
    for (int row = 1; row <= sets->nreadB; ++row) {
      const auto& values = rows[static_cast<std::size_t>(row - 1)];
      for (int column = 1; column <= B_COLUMNS; ++column) {
        const auto at = static_cast<std::size_t>(column - 1);
        sets->no2.cell(row, column) =
            fieldOf(at < values.size() ? values[at] : "");
      }
    }
  }
  // A row's merged column that holds B column `bColumn`.
  std::string merged(int row, int bColumn) const {
    return bytesOf(sets->no.cell(row, sets->nA + bColumn - 1));
  }
  std::string aCell(int row, int column) const {
    return bytesOf(sets->no.cell(row, column));
  }
  std::string bKey(int row) const { return bytesOf(sets->no2.cell(row, 1)); }
  std::vector<bool> consumed() const {
    std::vector<bool> flags;
    for (int row = 1; row <= sets->nreadB; ++row) {
      flags.push_back(isConsumed(*sets, row));
    }
    return flags;
  }

  std::unique_ptr<DataSets> sets = std::make_unique<DataSets>();
};

// A rows with the same key take the B rows with that key one by one, each in
// its own order, whatever other keys stand between them.
TEST_F(MatcherTest, RepeatedKeyPairsInOrderAndSurplusARowsGetBlanks) {
  setA(2,
       {{"K", "a1"}, {"J", "aj"}, {"K", "a2"}, {"K", "a3", "x3", "x4", "x5"}});
  setB(3, {{"J", "bj", "cj"}, {"K", "b1", "c1"}, {"K", "b2", "c2"}});
  matchDataSets(*sets);
  EXPECT_EQ(merged(1, 2), slotOf("b1"));
  EXPECT_EQ(merged(1, 3), slotOf("c1"));
  EXPECT_EQ(merged(2, 2), slotOf("bj"));
  EXPECT_EQ(merged(3, 2), slotOf("b2"));
  EXPECT_EQ(merged(3, 3), slotOf("c2"));
  EXPECT_EQ(merged(4, 2), BLANK_FIELD);
  EXPECT_EQ(merged(4, 3), BLANK_FIELD);
  EXPECT_EQ(consumed(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(countUnmatched(*sets), 0);
  // A's own fields stay, and nothing beyond the merged columns is written.
  EXPECT_EQ(aCell(4, 2), slotOf("a3"));
  EXPECT_EQ(aCell(4, 5), slotOf("x5"));
  EXPECT_EQ(aCell(4, 7), SENTINEL_FIELD);
}

TEST_F(MatcherTest, SurplusBRowsStayUnmatched) {
  setA(1, {{"K"}});
  setB(2, {{"K", "b1"}, {"K", "b2"}, {"K", "b3"}});
  matchDataSets(*sets);
  EXPECT_EQ(merged(1, 2), slotOf("b1"));
  EXPECT_EQ(consumed(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(countUnmatched(*sets), 2);
}

TEST_F(MatcherTest, SingleFieldBStillConsumesItsRows) {
  setA(2, {{"K", "a", "old3"}, {"L", "b"}});
  setB(1, {{"M"}, {"K"}});
  matchDataSets(*sets);
  EXPECT_EQ(aCell(1, 3), slotOf("old3")) << "no merged column to write";
  EXPECT_EQ(consumed(), (std::vector<bool>{false, true}));
  EXPECT_EQ(countUnmatched(*sets), 1);
}

TEST_F(MatcherTest, EmptyKeysPair) {
  setA(2, {{"", "a"}, {"K", "b"}});
  setB(2, {{"K", "bk"}, {"", "b-empty"}, {"", "b-second"}});
  matchDataSets(*sets);
  EXPECT_EQ(merged(1, 2), slotOf("b-empty"));
  EXPECT_EQ(merged(2, 2), slotOf("bk"));
  EXPECT_EQ(consumed(), (std::vector<bool>{true, true, false}));
}

// All 40 bytes count: case and a leading blank make keys differ, a multi-byte
// character is compared byte by byte.
TEST_F(MatcherTest, KeysDifferingInCaseOrLeadingBlankDoNotMatch) {
  setA(1, {{"k1"}, {" K1"}, {"北野"}, {"K1 "}});
  setB(2, {{"K1", "b"}, {"北里", "n"}});
  matchDataSets(*sets);
  EXPECT_EQ(merged(1, 2), BLANK_FIELD);
  EXPECT_EQ(merged(2, 2), BLANK_FIELD);
  EXPECT_EQ(merged(3, 2), BLANK_FIELD);
  EXPECT_EQ(merged(4, 2), slotOf("b")) << "a trailing blank is filler";
  EXPECT_EQ(consumed(), (std::vector<bool>{true, false}));
}

TEST_F(MatcherTest, ConsumedMarkLeavesTheRestOfTheKey) {
  const std::string key = "K" + std::string(38, 'x') + "9";  // 40 bytes
  setA(1, {{key}, {key}});
  setB(2, {{key, "first"}, {"Kx", "other"}});
  matchDataSets(*sets);
  EXPECT_EQ(bKey(1), "," + key.substr(1));
  EXPECT_EQ(bKey(2), slotOf("Kx"));
  EXPECT_EQ(merged(2, 2), BLANK_FIELD) << "a consumed key matches no more";
  EXPECT_EQ(bytesOf(sets->no2.cell(1, 2)), slotOf("first"));
}

// Every merged column is written, over whatever the A row held there.
TEST_F(MatcherTest, WithoutBRowsEveryMergedColumnIsBlank) {
  setA(2, {{"K", "a", "old3", "old4", "old5", "old6"}, {"L", "b"}});
  setB(4, {});
  matchDataSets(*sets);
  for (int row = 1; row <= 2; ++row) {
    for (int bColumn = 2; bColumn <= 4; ++bColumn) {
      EXPECT_EQ(merged(row, bColumn), BLANK_FIELD)
          << "row " << row << " B column " << bColumn;
    }
  }
  EXPECT_EQ(aCell(1, 6), slotOf("old6")) << "beyond the merged columns";
  EXPECT_EQ(countUnmatched(*sets), 0);
}

TEST_F(MatcherTest, MergedColumnsReplaceAFieldsBeyondNA) {
  setA(2, {{"K", "a", "old3", "old4", "old5"}});
  setB(3, {{"K", "b2", "b3"}});
  matchDataSets(*sets);
  EXPECT_EQ(aCell(1, 3), slotOf("b2"));
  EXPECT_EQ(aCell(1, 4), slotOf("b3"));
  EXPECT_EQ(aCell(1, 5), slotOf("old5"));
}

TEST_F(MatcherTest, WithoutARowsEveryBRowIsUnmatched) {
  setA(3, {});
  setB(2, {{"K", "b"}, {"K", "c"}, {"L", "d"}});
  matchDataSets(*sets);
  EXPECT_EQ(consumed(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(countUnmatched(*sets), 3);
}

// The pairing written out plainly: each A row in order scans B from row 1
// for the first unconsumed row with an equal key.
void referenceMatch(DataSets& sets) {
  for (int k = 1; k <= sets.nreadA; ++k) {
    const Field& key = sets.no.cell(k, 1);
    int partner = 0;
    for (int l = 1; l <= sets.nreadB && partner == 0; ++l) {
      const Field& candidate = sets.no2.cell(l, 1);
      if (candidate[0] != ',' && candidate == key) partner = l;
    }
    for (int j = 2; j <= sets.nB; ++j) {
      sets.no.cell(k, sets.nA + j - 1) =
          partner != 0 ? sets.no2.cell(partner, j) : fieldOf("");
    }
    if (partner != 0) sets.no2.cell(partner, 1)[0] = ',';
  }
}

// Compares every cell of both tables, row by row.
void expectSameTables(const DataSets& actual, const DataSets& expected) {
  for (int row = 1; row <= expected.nreadA; ++row) {
    for (int column = 1; column <= A_COLUMNS; ++column) {
      ASSERT_EQ(bytesOf(actual.no.cell(row, column)),
                bytesOf(expected.no.cell(row, column)))
          << "A row " << row << " column " << column;
    }
  }
  for (int row = 1; row <= expected.nreadB; ++row) {
    for (int column = 1; column <= B_COLUMNS; ++column) {
      ASSERT_EQ(bytesOf(actual.no2.cell(row, column)),
                bytesOf(expected.no2.cell(row, column)))
          << "B row " << row << " column " << column;
    }
    ASSERT_EQ(isConsumed(actual, row), isConsumed(expected, row))
        << "B row " << row;
  }
  std::int32_t unmatched = 0;
  for (int row = 1; row <= expected.nreadB; ++row) {
    if (expected.no2.cell(row, 1)[0] != ',') ++unmatched;
  }
  EXPECT_EQ(countUnmatched(actual), unmatched);
}

// Fills a table's rows with the keys given and distinct other fields.
template <int Columns>
void fillRows(DataTable<Columns>& table, const std::vector<std::string>& keys,
              char tag) {
  for (int row = 1; row <= static_cast<int>(keys.size()); ++row) {
    table.cell(row, 1) = fieldOf(keys[static_cast<std::size_t>(row - 1)]);
    for (int column = 2; column <= Columns; ++column) {
      table.cell(row, column) =
          fieldOf(std::string(1, tag) + std::to_string(row) + "." +
                  std::to_string(column));
    }
  }
}

void runAgainstReference(int nA, int nB, const std::vector<std::string>& aKeys,
                         const std::vector<std::string>& bKeys) {
  auto sets = std::make_unique<DataSets>();
  sets->nA = nA;
  sets->nB = nB;
  sets->nreadA = static_cast<int>(aKeys.size());
  sets->nreadB = static_cast<int>(bKeys.size());
  fillRows(sets->no, aKeys, 'a');
  fillRows(sets->no2, bKeys, 'b');
  auto expected = std::make_unique<DataSets>(*sets);
  referenceMatch(*expected);
  matchDataSets(*sets);
  expectSameTables(*sets, *expected);
}

// Keys from a few bytes and tokens, so that most repeat many times.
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
    const int nA = 1 + static_cast<int>(random() % MAX_FIELDS);
    const int nB = 1 + static_cast<int>(random() % MAX_FIELDS);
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
  runAgainstReference(1, 2, same, same);
  runAgainstReference(1, 2, std::vector<std::string>(1500, "K"), same);
  runAgainstReference(3, 4, same, std::vector<std::string>(10, "K"));
}

}  // namespace
}  // namespace korven
