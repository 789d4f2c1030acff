#include "match/result_file.h"

#include <algorithm>
#include <cstring>

#include "format/formatted_output.h"
#include "format/free_form_output.h"
#include "match/assembler.h"
#include "match/matcher.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

constexpr std::string_view TITLE = "[KORVEN DATA FILE @ 200615]";
constexpr std::string_view RULE =
    "-----------------------------------------------";
constexpr std::string_view LABEL_NREAD_A = "NREAD of A  > ";
constexpr std::string_view LABEL_NREAD_B = "NREAD of B  > ";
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

// Assembles the row straight into the file's buffer and ends its line.
void writeRow(LineSink& file, const RowParts& parts) {
  const std::span<char> room = file.lineRoom(ROW_WIDTH + 1);
  const std::size_t length = kumitate(parts, room.first<ROW_WIDTH>());
  room[length] = '\n';
  file.lineDone(length + 1);
}

// One line per A row: its text, an empty column for each field it lacks of
// nA, then the partner's fields after its key, or nB - 1 empty columns.
void writeARows(LineSink& file, const DataSets& sets) {
  for (int row = 1; row <= sets.nreadA; ++row) {
    const RowRecord& a = sets.no.record(row);
    RowParts parts{sets.no.text(row), sets.nA - a.fieldCount, {}, sets.nB - 1};
    if (a.partner != 0) {
      parts.second = sets.no2.textAfterKey(a.partner);
      parts.tailCommas = sets.nB - sets.no2.record(a.partner).fieldCount;
    }
    writeRow(file, parts);
  }
}

// One line per B row that no A row took, in B order: its key, nA - 1 empty
// columns, then its other fields under the merged columns.
void writeUnmatchedBRows(LineSink& file, const DataSets& sets) {
  for (int row = 1; row <= sets.nreadB; ++row) {
    if (isConsumed(sets, row)) continue;
    const RowRecord& b = sets.no2.record(row);
    writeRow(file,
             {sets.no2.text(row).substr(0, b.keyLength + std::size_t{1}),
              sets.nA - 1, sets.no2.textAfterKey(row), sets.nB - b.fieldCount});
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
                      std::int32_t nreadA, std::int32_t nreadB) {
  const FormatValue title[] = {FormatValue::of(TITLE)};
  const FormatValue rule[] = {FormatValue::of(RULE)};
  const FormatValue nameALine[] = {FormatValue::of(texts.nameALabel),
                                   FormatValue::of(texts.nameA),
                                   FormatValue::of(fillerAfter(texts.nameA))};
  const FormatValue nreadALine[] = {FormatValue::of(LABEL_NREAD_A),
                                    FormatValue::of(nreadA)};
  const FormatValue nameBLine[] = {FormatValue::of(texts.nameBLabel),
                                   FormatValue::of(texts.nameB),
                                   FormatValue::of(fillerAfter(texts.nameB))};
  const FormatValue nreadBLine[] = {FormatValue::of(LABEL_NREAD_B),
                                    FormatValue::of(nreadB)};
  const FormatValue outputLine[] = {FormatValue::of(LABEL_OUTPUT),
                                    FormatValue::of(texts.resultName)};
  if (!texts.byteOrderMark.empty()) file.takePiece(texts.byteOrderMark, false);
  writeFreeFormLine(file, title);
  writeFreeFormLine(file, rule);
  writeFreeFormLine(file, nameALine);
  writeFreeFormLine(file, nreadALine);
  writeFreeFormLine(file, nameBLine);
  writeFreeFormLine(file, nreadBLine);
  writeFreeFormLine(file, outputLine);
  writeFreeFormLine(file, rule);
}

void writeColumnLabelLine(PieceSink& file, const DataSets& sets,
                          LineBuffer& lineBuf) {
  fillBlanks(lineBuf);
  std::memcpy(lineBuf.data(), "A1,", 3);
  std::size_t at = putColumnLabels(lineBuf, 3, "A", sets.nA);
  at = putColumnLabels(lineBuf, at, "B", sets.nB);
  // The labels and the one blank after them.
  writeLabelText(file, {lineBuf.data(), at + 1});
}

void writeUnmatchedCount(PieceSink& file, std::string_view label,
                         std::int32_t unmatchedCount) {
  const FormatValue values[] = {FormatValue::of(label),
                                FormatValue::of(unmatchedCount)};
  writeFormatted(file, UNMATCHED_FILE_TEXT, values);
}

void writeBLabelLine(PieceSink& file, const DataSets& sets,
                     LineBuffer& lineBuf) {
  fillBlanks(lineBuf);
  std::memcpy(lineBuf.data(), "B1,", 3);
  std::size_t at = 3;
  for (int gap = 1; gap < sets.nA; ++gap) {
    formatIntoSlice(std::span(lineBuf).subspan(at, 1), GAP_COMMA, {});
    ++at;
  }
  at = putColumnLabels(lineBuf, at, "B", sets.nB);
  writeLabelText(file, {lineBuf.data(), at + 1});
}

void writeResultFile(LineSink& file, const ResultTexts& texts, DataSets& sets,
                     LineBuffer& lineBuf, UnmatchedShown showUnmatched) {
  writeHeaderBlock(file, texts, sets.nreadA, sets.nreadB);
  matchDataSets(sets);
  writeColumnLabelLine(file, sets, lineBuf);
  writeARows(file, sets);
  const std::int32_t unmatchedCount = countUnmatched(sets);
  if (unmatchedCount == 0) return;
  writeUnmatchedCount(file, texts.unmatchedLabel, unmatchedCount);
  showUnmatched(unmatchedCount);
  writeBLabelLine(file, sets, lineBuf);
  writeUnmatchedBRows(file, sets);
}

}  // namespace korven
