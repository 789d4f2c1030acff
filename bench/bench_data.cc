#include "bench_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dataset/splitter.h"
#include "format/text.h"

namespace korven::bench {

namespace {

std::string formatted(const char* format, int value) {
  std::array<char, 48> bytes;
  const int length = std::snprintf(bytes.data(), bytes.size(), format, value);
  return {bytes.data(), static_cast<std::size_t>(length)};
}

std::string keyOf(DataSetId set, KeyPattern pattern, int row) {
  switch (pattern) {
    case KeyPattern::DistinctHalfShared:
      if (set == DataSetId::A || row % 2 == 0) return formatted("K%05d", row);
      return formatted("L%05d", row);
    case KeyPattern::AllEqual:
      return "K00000";
    case KeyPattern::NoneShared:
      return formatted(set == DataSetId::A ? "K%05d" : "L%05d", row);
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

// Mark-sheet-like records of 40 to 50 bytes.
std::array<std::string, MAX_FIELDS> rowFields(DataSetId set, KeyPattern pattern,
                                              int row) {
  if (set == DataSetId::A) {
    return {keyOf(set, pattern, row),
            formatted("SATO TARO %05d", row),
            formatted("CLASS%02d", row % 40),
            formatted("%d", row * 7 % 101),
            "2020-06-15",
            "A"};
  }
  return {keyOf(set, pattern, row),
          formatted("ANSWER%05d", row),
          formatted("%d", row * 13 % 97),
          formatted("B%02d", row % 12),
          "OK",
          "2020-06-16"};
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
  sets.no.clear();
  sets.no2.clear();
  for (int row = 1; row <= rows; ++row) {
    for (const DataSetId set : {DataSetId::A, DataSetId::B}) {
      std::string line;
      for (const std::string& field : rowFields(set, pattern, row)) {
        line += field + ",";
      }
      line.pop_back();
      DataTable& table = set == DataSetId::A ? sets.no : sets.no2;
      const SplitLine split = toriwake(line, table.freeText());
      table.keepRow(row, split.textLength, split.keyLength, split.keptFields);
    }
  }
  sets.nreadA = sets.nreadB = rows;
  sets.nA = sets.nB = MAX_FIELDS;
}

}  // namespace korven::bench
