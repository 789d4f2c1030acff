#include "dataset/loader.h"

#include <algorithm>

#include "dataset/splitter.h"
#include "io/line_input.h"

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

// The encoding of every row kept. Each row's text ends with a comma, which
// is part of no character in any encoding, so the rows can be looked at as
// one text.
TextEncoding encodingOf(const DataTable& table) {
  EncodingScan scan;
  scan.addLine(table.allText());
  return scan.encoding();
}

}  // namespace

LoadOutcome loadDataSet(DataSetId id, DataFile& channel, DataSets& sets,
                        LineBuffer& lineBuf) {
  const bool isA = id == DataSetId::A;
  const LoadOutcome outcome =
      isA ? loadRows(channel, sets.no, sets.nreadA, sets.nA, lineBuf)
          : loadRows(channel, sets.no2, sets.nreadB, sets.nB, lineBuf);
  (isA ? sets.encodingA : sets.encodingB) =
      encodingOf(isA ? sets.no : sets.no2);
  (isA ? sets.byteOrderMarkA : sets.byteOrderMarkB) =
      channel.reader().droppedByteOrderMark();
  closeChannel(channel);
  return outcome;
}

}  // namespace korven
