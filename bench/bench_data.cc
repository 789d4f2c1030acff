#include "bench_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dataset/splitter.h"
#include "format/text.h"

namespace korven::bench {

namespace {

std::string formatted(const char* format, int value) {
  std::array<char, 48> bytes;
  const int length = std::snprintf(bytes.data(), bytes.size(), format, value);
  return {bytes.data(), static_cast<std::size_t>(length)};
}

using Fields = std::array<std::string, MAX_FIELDS>;

// Mark-sheet-like records of 40 to 50 bytes, one kind for each set.
Fields rowOfA(std::string key, int row) {
  return {std::move(key),
          formatted("SATO TARO %05d", row),
          formatted("CLASS%02d", row % 40),
          formatted("%d", row * 7 % 101),
          "2020-06-15",
          "A"};
}

Fields rowOfB(std::string key, int row) {
  return {std::move(key),
          formatted("ANSWER%05d", row),
          formatted("%d", row * 13 % 97),
          formatted("B%02d", row % 12),
          "OK",
          "2020-06-16"};
}

// For each set: how its rows are made, and the letter of the keys that
// are its own (A's keys start with K, and so do the ones B shares).
struct SetRows {
  Fields (*row)(std::string key, int row);
  const char* ownKey;
};

constexpr SetRows SET_ROWS[] = {{rowOfA, "K%05d"}, {rowOfB, "L%05d"}};

const SetRows& rowsOf(DataSetId set) {
  return SET_ROWS[static_cast<std::size_t>(set)];
}

std::string keyOf(DataSetId set, KeyPattern pattern, int row) {
  switch (pattern) {
    case KeyPattern::DistinctHalfShared:
      // B's even rows have A's keys.
      return formatted(row % 2 == 0 ? "K%05d" : rowsOf(set).ownKey, row);
    case KeyPattern::AllEqual:
      return "K00000";
    case KeyPattern::NoneShared:
      return formatted(rowsOf(set).ownKey, row);
  }
  return {};
}

}  // namespace

std::string_view patternName(KeyPattern pattern) {
  switch (pattern) {
    case KeyPattern::DistinctHalfShared:
      return "distinct-half-shared";
    case KeyPattern::AllEqual:
      return "all-equal";
    case KeyPattern::NoneShared:
      return "none-shared";
  }
  return {};
}

std::array<std::string, MAX_FIELDS> rowFields(DataSetId set, KeyPattern pattern,
                                              int row) {
  return rowsOf(set).row(keyOf(set, pattern, row), row);
}

std::string dataFileText(DataSetId set, KeyPattern pattern, int rows) {
  std::string text;
  for (int row = 1; row <= rows; ++row) {
    const auto fields = rowFields(set, pattern, row);
    for (std::size_t at = 0; at < fields.size(); ++at) {
      if (at > 0) text += ',';
      text += fields[at];
    }
    text += '\n';
  }
  return text;
}

int expectedUnmatched(KeyPattern pattern, int rows) {
  switch (pattern) {
    case KeyPattern::DistinctHalfShared:
      return rows - rows / 2;
    case KeyPattern::AllEqual:
      return 0;
    case KeyPattern::NoneShared:
      return rows;
  }
  return -1;
}

void fillDataSets(DataSets& sets, KeyPattern pattern, int rows) {
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    DataSet& set = sets[id];
    set.table.clear();
    for (int row = 1; row <= rows; ++row) {
      std::string line;
      for (const std::string& field : rowFields(id, pattern, row)) {
        line += field + ",";
      }
      line.pop_back();
      const SplitLine split = splitDataLine(line, set.table.freeText());
      set.table.keepRow(row, split.textLength, split.keyLength,
                        split.keptFields);
    }
    set.rows = rows;
    set.fields = MAX_FIELDS;
  }
}

}  // namespace korven::bench
