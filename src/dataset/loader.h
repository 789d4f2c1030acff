// Loading a data file into its table.
#pragma once

#include <cstdint>
#include <optional>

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
  // A workbook or a UTF-16 text: the file begins as a ZIP archive (xlsx,
  // ods), an OLE compound file (xls) or with a UTF-16 byte order mark.
  NotCsv,
};

struct LoadOutcome {
  Refusal refusal = Refusal::None;
  std::int32_t line = 0;   // the refused line, counted from 1
  std::int32_t field = 0;  // for LongField: the field, counted from 1
  // A read the system refused: a data set is never cut short quietly.
  std::optional<Failure> failure = std::nullopt;
};

// Fills `set` from the data file open on `channel`, one row per line, sets
// its row count, field count and encoding, and closes the channel. Uses
// `lineBuf` as its working storage. Returns NotCsv for a file that begins
// as no CSV text does, and otherwise the refusal of the first line that
// breaks a limit: its length, then its fields, then, for line TABLE_ROWS,
// the number of lines. The rows before it are then kept but are
// not a data set to use. A line whose fields beyond the sixth are all empty
// keeps six fields. A read that the system refuses fails the load; nothing
// is shown on the console.
LoadOutcome loadDataSet(DataFile& channel, DataSet& set, LineBuffer& lineBuf);

}  // namespace korven
