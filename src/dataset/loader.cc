#include "dataset/loader.h"

#include <algorithm>

#include "dataset/splitter.h"
#include "textio/line_input.h"

namespace korven {

namespace {

// The refusal that `split`, the split of line `line`, earns, if any.
LoadOutcome judge(const SplitLine& split, std::int32_t line) {
  if (split.firstOverlongField != 0) {
    return {Refusal::LongField, line, split.firstOverlongField};
  }
  if (split.lastFilledField > MAX_FIELDS) {
    return {Refusal::TooManyFields, line};
  }
  return {};
}

// Loads every line into `table`; sets the row count and the field count.
LoadOutcome loadRows(DataFile& channel, DataTable& table,
                     std::int32_t& rowCount, std::int32_t& fieldCount,
                     LineBuffer& lineBuf) {
  table.clear();
  rowCount = 0;
  fieldCount = 1;  // what a set without lines has, and the least a line has
  for (std::int32_t row = 1;; ++row) {
    const DataLine got = readDataLine(channel, lineBuf);
    if (got.status == DataLine::End) return {};
    if (got.status == DataLine::TooLong) return {Refusal::LongLine, row};
    const SplitLine split = toriwake(got.line, table.freeText());
    if (const LoadOutcome refused = judge(split, row);
        refused.refusal != Refusal::None) {
      return refused;
    }
    // A line that would be row MAX_ROWS is one too many, whether or not
    // more follow: a set holds at most MAX_ROWS - 1 rows.
    if (row == MAX_ROWS) return {Refusal::TooManyLines, row};
    table.keepRow(row, split.textLength, split.keyLength, split.keptFields);
    rowCount = row;
    fieldCount = std::max(fieldCount, split.keptFields);
  }
}

}  // namespace

LoadOutcome loadDataSet(DataSetId id, DataFile& channel, DataSets& sets,
                        LineBuffer& lineBuf) {
  const LoadOutcome outcome =
      id == DataSetId::A
          ? loadRows(channel, sets.no, sets.nreadA, sets.nA, lineBuf)
          : loadRows(channel, sets.no2, sets.nreadB, sets.nB, lineBuf);
  closeChannel(channel);
  return outcome;
}

}  // namespace korven
