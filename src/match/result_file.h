// The result file: its name and every line of it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dataset/data_set.h"
#include "format/piece_sink.h"
#include "format/text.h"
#include "match/result_texts.h"

namespace korven {

// The position, counted from 1, of the first "." in the file's own name
// at the end of `nameB`, after its folder part (fileNameStart); 0 when
// there is none. So the result is made beside data file B.
int dotPosition(std::string_view nameB);

// B's name up to and including that dot, then "KORVEN.csv": d + 10 bytes.
class ResultName {
 public:
  ResultName(std::string_view nameB, int dot);
  std::string_view view() const { return {bytes_.data(), length_}; }

 private:
  std::array<char, RESULT_NAME_WIDTH> bytes_;
  std::size_t length_;
};

// The eight free-form lines that record the run, after the byte order mark
// of `texts` if it has one: the first line is then the mark and the title.
// Each name stands in a field of LINE_WIDTH bytes, filled with blanks; a
// longer name whole.
void writeHeaderBlock(PieceSink& file, const ResultTexts& texts,
                      std::int32_t rowsA, std::int32_t rowsB);

// An empty line, then "A1,A2,...,B2,..., " built in `lineBuf`.
void writeColumnLabelLine(PieceSink& file, const DataSet& a, const DataSet& b,
                          LineBuffer& lineBuf);

// Two empty lines, then `label` and the count of unmatched B rows.
void writeUnmatchedCount(PieceSink& file, std::string_view label,
                         std::int32_t unmatchedCount);

// An empty line, then "B1," with one comma for each of A's other columns
// and B2 onwards, so that B's fields stand under the merged columns.
void writeBLabelLine(PieceSink& file, const DataSet& a, const DataSet& b,
                     LineBuffer& lineBuf);

// Writes the part of the result file that the matching step gave, with
// `texts`: the header block, the column label line and one line per A row,
// and, when some B rows were not taken, the line that counts them. Returns
// that count, which the console shows next. `lineBuf` is working storage.
// The file's failures are its own to handle; nothing here fails.
std::int32_t writeMatchedPart(PieceSink& file, const ResultTexts& texts,
                              const DataSet& a, const DataSet& b,
                              LineBuffer& lineBuf);

// Writes the rest when some B rows were not taken: the B label line and one
// line per such row, in B order.
void writeUnmatchedPart(PieceSink& file, const DataSet& a, const DataSet& b,
                        LineBuffer& lineBuf);

}  // namespace korven
