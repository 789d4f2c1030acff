// Loading a data file into its table.
#pragma once

#include "dataset/fields.h"
#include "dataset/tables.h"
#include "textio/files.h"
#include "textio/text.h"

namespace korven {

enum class DataSetId { A, B };

// Fills table `no` (A) or `no2` (B) from the data file open on `channel`,
// one row per line, and sets the row count and the field count; shows
// CountAText or CountBText and closes the channel. Uses `lineBuf` and
// `fields` as its working storage.
//
// Stops the run (stopRun) after showing its message when the file has
// MAX_ROWS lines or more, or when a line is longer than LINE_WIDTH, has a
// field longer than FIELD_WIDTH, or has content beyond its sixth field.
// A line whose fields beyond the sixth are all empty keeps six fields.
void loadDataSet(DataSetId id, DataFile& channel, DataSets& sets,
                 LineBuffer& lineBuf, FieldList& fields);

}  // namespace korven
