#include "match/result_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "format/formatted_output.h"
#include "format/free_form_output.h"
#include "match/assembler.h"
#include "match/matcher.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

constexpr std::string_view RULE =
    "-----------------------------------------------";
constexpr std::string_view LABEL_ROWS_A = "NREAD of A  > ";
constexpr std::string_view LABEL_ROWS_B = "NREAD of B  > ";
constexpr std::string_view LABEL_OUTPUT = "OUTPUT      > ";

constexpr LayoutItem LABEL_LINE[] = {lineBreak(), string()};
constexpr LayoutItem COLUMN_LABEL[] = {fittedString(1), intField(1), text(",")};
constexpr LayoutItem GAP_COMMA[] = {text(",")};
constexpr LayoutItem UNMATCHED_FILE_TEXT[] = {lineBreak(), lineBreak(),
                                              string(), intField(3)};

void writeLabelText(PieceSink& file, std::string_view labels) {
  const FormatValue values[] = {FormatValue::of(labels)};
  writeFormatted(file, LABEL_LINE, values);
}

// Puts "<letter><column>," for columns 2 to `last` into `lineBuf` from
// 0-based position `at`; returns the position after them.
std::size_t putColumnLabels(LineBuffer& lineBuf, std::size_t at,
                            std::string_view letter, int last) {
  for (int column = 2; column <= last; ++column) {
    const FormatValue values[] = {FormatValue::of(letter),
                                  FormatValue::of(column)};
    formatIntoSlice(std::span(lineBuf).subspan(at, 3), COLUMN_LABEL, values);
    at += 3;
  }
  return at;
}

// The blanks that fill a name's field of LINE_WIDTH bytes; none after a
// longer name.
std::string_view fillerAfter(std::string_view name) {
  static constexpr std::string_view BLANK_FIELD =
      "                                        "
      "                                        ";
  static_assert(BLANK_FIELD.size() == LINE_WIDTH);
  return BLANK_FIELD.substr(std::min(name.size(), BLANK_FIELD.size()));
}

// Assembles the row and its line end, and writes them as one piece.
void writeRow(PieceSink& file, const RowParts& parts) {
  std::array<char, ROW_WIDTH + 1> line;
  const std::size_t length =
      assembleRow(parts, std::span(line).first<ROW_WIDTH>());
  line[length] = '\n';
  file.takePiece({line.data(), length + 1}, true);
}

// One line per A row: its text, an empty column for each field it lacks,
// then the partner's fields after its key, or an empty column for each of
// B's other columns.
void writeARows(PieceSink& file, const DataSet& a, const DataSet& b) {
  for (int row = 1; row <= a.rows; ++row) {
    const RowRecord& record = a.table.record(row);
    RowParts parts{
        a.table.text(row), a.fields - record.fieldCount, {}, b.fields - 1};
    if (record.partner != 0) {
      parts.second = b.table.textAfterKey(record.partner);
      parts.tailCommas = b.fields - b.table.record(record.partner).fieldCount;
    }
    writeRow(file, parts);
  }
}

// One line per B row that no A row took, in B order: its key, an empty
// column for each of A's other columns, then its other fields under the
// merged columns.
void writeUnmatchedBRows(PieceSink& file, const DataSet& a, const DataSet& b) {
  for (int row = 1; row <= b.rows; ++row) {
    if (isConsumed(b, row)) continue;
    const RowRecord& record = b.table.record(row);
    writeRow(file, {b.table.keyWithComma(row), a.fields - 1,
                    b.table.textAfterKey(row), b.fields - record.fieldCount});
  }
}

}  // namespace

int dotPosition(std::string_view nameB) {
  const std::size_t dot = nameB.find('.', fileNameStart(nameB));
  return dot == std::string_view::npos ? 0 : static_cast<int>(dot) + 1;
}

ResultName::ResultName(std::string_view nameB, int dot) {
  const auto kept = static_cast<std::size_t>(dot);
  std::memcpy(bytes_.data(), nameB.data(), kept);
  std::memcpy(bytes_.data() + kept, RESULT_SUFFIX.data(), RESULT_SUFFIX.size());
  length_ = kept + RESULT_SUFFIX.size();
}

void writeHeaderBlock(PieceSink& file, const ResultTexts& texts,
                      std::int32_t rowsA, std::int32_t rowsB) {
  const FormatValue title[] = {FormatValue::of(RESULT_TITLE)};
  const FormatValue rule[] = {FormatValue::of(RULE)};
  const FormatValue nameALine[] = {FormatValue::of(texts.nameALabel),
                                   FormatValue::of(texts.nameA),
                                   FormatValue::of(fillerAfter(texts.nameA))};
  const FormatValue rowsALine[] = {FormatValue::of(LABEL_ROWS_A),
                                   FormatValue::of(rowsA)};
  const FormatValue nameBLine[] = {FormatValue::of(texts.nameBLabel),
                                   FormatValue::of(texts.nameB),
                                   FormatValue::of(fillerAfter(texts.nameB))};
  const FormatValue rowsBLine[] = {FormatValue::of(LABEL_ROWS_B),
                                   FormatValue::of(rowsB)};
  const FormatValue outputLine[] = {FormatValue::of(LABEL_OUTPUT),
                                    FormatValue::of(texts.resultName)};
  if (!texts.byteOrderMark.empty()) file.takePiece(texts.byteOrderMark, false);
  writeFreeFormLine(file, title);
  writeFreeFormLine(file, rule);
  writeFreeFormLine(file, nameALine);
  writeFreeFormLine(file, rowsALine);
  writeFreeFormLine(file, nameBLine);
  writeFreeFormLine(file, rowsBLine);
  writeFreeFormLine(file, outputLine);
  writeFreeFormLine(file, rule);
}

void writeColumnLabelLine(PieceSink& file, const DataSet& a, const DataSet& b,
                          LineBuffer& lineBuf) {
  fillBlanks(lineBuf);
  std::memcpy(lineBuf.data(), "A1,", 3);
  std::size_t at = putColumnLabels(lineBuf, 3, "A", a.fields);
  at = putColumnLabels(lineBuf, at, "B", b.fields);
  // The labels and the one blank after them.
  writeLabelText(file, {lineBuf.data(), at + 1});
}

void writeUnmatchedCount(PieceSink& file, std::string_view label,
                         std::int32_t unmatchedCount) {
  const FormatValue values[] = {FormatValue::of(label),
                                FormatValue::of(unmatchedCount)};
  writeFormatted(file, UNMATCHED_FILE_TEXT, values);
}

void writeBLabelLine(PieceSink& file, const DataSet& a, const DataSet& b,
                     LineBuffer& lineBuf) {
  fillBlanks(lineBuf);
  std::memcpy(lineBuf.data(), "B1,", 3);
  std::size_t at = 3;
  for (int gap = 1; gap < a.fields; ++gap) {
    formatIntoSlice(std::span(lineBuf).subspan(at, 1), GAP_COMMA, {});
    ++at;
  }
  at = putColumnLabels(lineBuf, at, "B", b.fields);
  writeLabelText(file, {lineBuf.data(), at + 1});
}

std::int32_t writeMatchedPart(PieceSink& file, const ResultTexts& texts,
                              const DataSet& a, const DataSet& b,
                              LineBuffer& lineBuf) {
  writeHeaderBlock(file, texts, a.rows, b.rows);
  writeColumnLabelLine(file, a, b, lineBuf);
  writeARows(file, a, b);
  const std::int32_t unmatchedCount = countUnmatched(b);
  if (unmatchedCount > 0) {
    writeUnmatchedCount(file, texts.unmatchedLabel, unmatchedCount);
  }
  return unmatchedCount;
}

void writeUnmatchedPart(PieceSink& file, const DataSet& a, const DataSet& b,
                        LineBuffer& lineBuf) {
  writeBLabelLine(file, a, b, lineBuf);
  writeUnmatchedBRows(file, a, b);
}

}  // namespace korven
