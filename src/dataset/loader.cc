#include "dataset/loader.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "dataset/splitter.h"
#include "io/line_input.h"

namespace korven {

namespace {

// How the files begin that a spreadsheet saves besides CSV text: a ZIP
// archive (xlsx, ods), an OLE compound file (xls), a UTF-16 text after its
// byte order mark (little- or big-endian).
constexpr std::string_view NO_CSV_SIGNATURES[] = {
    "PK\x03\x04", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "\xFF\xFE", "\xFE\xFF"};

// Whether a file that begins with `start` is no CSV text.
bool beginsAsNoCsv(std::string_view start) {
  static_assert(LineReader::START_BYTES >= 8, "the longest signature");
  return std::any_of(std::begin(NO_CSV_SIGNATURES), std::end(NO_CSV_SIGNATURES),
                     [start](std::string_view signature) {
                       return start.starts_with(signature);
                     });
}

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

// Loads every line into the set's table; sets its row count and field
// count.
LoadOutcome loadRows(DataFile& channel, DataSet& set, LineBuffer& lineBuf) {
  DataTable& table = set.table;
  table.clear();
  set.rows = 0;
  set.fields = 1;  // what a set without lines has, and the least a line has
  for (std::int32_t row = 1;; ++row) {
    const DataLine got = readDataLine(channel, lineBuf);
    if (got.status == DataLine::Status::End) return {};
    if (got.status == DataLine::Status::Failed) {
      return {Refusal::None, row, 0, got.failure};
    }
    if (got.status == DataLine::Status::TooLong) {
      return {Refusal::LongLine, row};
    }
    const SplitLine split = splitDataLine(got.line, table.freeText());
    if (const LoadOutcome refused = judge(split, row);
        refused.refusal != Refusal::None) {
      return refused;
    }
    // A line that would fill the table is one too many, whether or not
    // more follow.
    if (row == TABLE_ROWS) return {Refusal::TooManyLines, row};
    table.keepRow(row, split.textLength, split.keyLength, split.keptFields);
    set.rows = row;
    set.fields = std::max(set.fields, split.keptFields);
  }
}

}  // namespace

LoadOutcome loadDataSet(DataFile& channel, DataSet& set, LineBuffer& lineBuf) {
  LoadOutcome outcome = loadRows(channel, set, lineBuf);
  // The reader knows the file's first bytes once it has read a line: what
  // kind of file it is decides over whatever its lines gave.
  if (!outcome.failure && beginsAsNoCsv(channel.reader().inputStart()))
    outcome = {Refusal::NotCsv, 1};
  // Each row's text ends with a comma, which is part of no character in
  // any encoding, so the rows can be looked at as one text.
  set.byteOrderMark = channel.reader().droppedByteOrderMark();
  set.encoding = encodingOf(set.table.allText(), set.byteOrderMark);
  closeChannel(channel);
  return outcome;
}

}  // namespace korven
