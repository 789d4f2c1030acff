// Loading a data file into its table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dataset/data_set.h"
#include "dataset/limits.h"
#include "io/failure.h"
#include "io/files.h"

namespace korven {

// Why a data file was not taken.
enum class Refusal {
  None,
  TooManyLines,   // TABLE_ROWS lines or more
  LongLine,       // content beyond LINE_WIDTH bytes
  LongField,      // a field longer than FIELD_WIDTH
  TooManyFields,  // content beyond the sixth field
  // A workbook or a UTF-16 text: the file begins as beginsAsNoCsv tells.
  NotCsv,
};

struct LoadOutcome {
  Refusal refusal = Refusal::None;
  std::int32_t line = 0;   // the refused line, counted from 1
  std::int32_t field = 0;  // for LongField: the field, counted from 1
  // A read the system refused: a data set is never cut short quietly.
  std::optional<Failure> failure = std::nullopt;
};

// Whether a file whose first bytes are `start` (its first
// LineReader::START_BYTES bytes, or all of a shorter file) is no CSV text
// but what a spreadsheet saves besides it:
//  - a ZIP archive (xlsx, ods) or an OLE compound file (xls), by their
//    signatures;
//  - a UTF-16 text: after its byte order mark (either byte order), or
//    without one when at least 4 bytes of `start` are NULs and all of
//    them stand at even places or all at odd ones (an ASCII character of
//    UTF-16 holds one NUL, a Japanese one none; a run of NULs alone is no
//    text);
//  - a web page or XML (a workbook saved as such, whatever its name):
//    after a UTF-8 byte order mark, if any, and any blanks, tabs, CRs and
//    LFs, "<" and then "!DOCTYPE", "html", "table" or "?xml" in any case
//    of letters.
bool beginsAsNoCsv(std::string_view start);

// Reads the first bytes of the data file open on `channel` (no line yet)
// and judges by them what kind of file it is: NotCsv (line 1) when
// beginsAsNoCsv, a failure when the system refuses the read, else None.
// The channel stays open, and loadDataSet may follow: a caller may judge
// a file early, as soon as it is open.
LoadOutcome judgeDataFileStart(DataFile& channel);

// Fills `set` from the data file open on `channel`, one row per line, sets
// its row count, field count and encoding, and closes the channel. Uses
// `lineBuf` as its working storage. Returns NotCsv (line 1) for a file
// whose first bytes beginsAsNoCsv, whatever its lines gave, a failure when
// a read was refused, and otherwise the refusal of the first line that
// breaks a limit: its length, then its fields, then, for line TABLE_ROWS,
// the number of lines. The rows before it are then kept but are not a
// data set to use. A line whose fields beyond the sixth
// are all empty keeps six fields. A read that the system refuses fails the
// load; nothing is shown on the console.
LoadOutcome loadDataSet(DataFile& channel, DataSet& set, LineBuffer& lineBuf);

}  // namespace korven
