#include "dataset/loader.h"

#include <algorithm>

#include "dataset/splitter.h"
#include "run/console_texts.h"
#include "textio/line_input.h"
#include "textio/run_end.h"

namespace korven {

namespace {

[[noreturn]] void refuseLine(Message message, DataSetId id, std::int32_t row,
                             std::int32_t field = 0) {
  const FormatValue values[] = {
      FormatValue::of(id == DataSetId::A ? DataSetLetterA : DataSetLetterB),
      FormatValue::of(row), FormatValue::of(field)};
  showMessage(message, values);
  stopRun();
}

// Loads every line into `table`; returns the row count and sets
// `fieldCount`.
template <int Columns>
std::int32_t loadRows(DataSetId id, DataFile& channel,
                      DataTable<Columns>& table, std::int32_t& fieldCount,
                      LineBuffer& lineBuf, FieldList& fields) {
  fieldCount = 1;  // what a set without lines has, and the least a line has
  std::int32_t row = 0;
  for (;;) {
    ++row;
    // The limit is checked before the read: a file of exactly MAX_ROWS
    // lines is refused too, so a set holds at most MAX_ROWS - 1 rows.
    if (row > MAX_ROWS) {
      showMessage(OverflowText, MAX_ROWS);
      stopRun();
    }
    const DataLine got = readDataLine(channel, lineBuf);
    if (got == DataLine::End) return row - 1;
    if (got == DataLine::TooLong) refuseLine(LongLineText, id, row);
    const SplitLine split = toriwake(lineBuf, fields);
    if (split.firstOverlongField != 0) {
      refuseLine(LongFieldText, id, row, split.firstOverlongField);
    }
    if (split.lastFilledField > MAX_FIELDS) {
      refuseLine(TooManyFieldsText, id, row);
    }
    // Empty fields beyond the sixth (trailing commas) are dropped.
    const int kept = std::min(split.fieldCount, MAX_FIELDS);
    fieldCount = std::max(fieldCount, kept);
    for (int column = 1; column <= MAX_FIELDS; ++column) {
      Field& cell = table.cell(row, column);
      if (column <= kept) {
        cell = fields[static_cast<std::size_t>(column - 1)];
      } else {
        fillBlanks(cell);
      }
    }
  }
}

}  // namespace

void loadDataSet(DataSetId id, DataFile& channel, DataSets& sets,
                 LineBuffer& lineBuf, FieldList& fields) {
  if (id == DataSetId::A) {
    sets.nreadA = loadRows(id, channel, sets.no, sets.nA, lineBuf, fields);
    showMessage(CountAText, sets.nreadA);
  } else {
    sets.nreadB = loadRows(id, channel, sets.no2, sets.nB, lineBuf, fields);
    showMessage(CountBText, sets.nreadB);
  }
  closeChannel(channel);
}

}  // namespace korven
