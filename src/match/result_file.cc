#include "match/result_file.h"

#include <algorithm>
#include <cstring>

#include "match/matcher.h"
#include "textio/formatted_output.h"
#include "textio/free_form_output.h"

namespace korven {

namespace {

constexpr std::string_view TITLE = "[KORVEN DATA FILE @ 200615]";
constexpr std::string_view RULE =
    "-----------------------------------------------";
constexpr std::string_view LABEL_NAME_A = "データＡ： ";
constexpr std::string_view LABEL_NAME_B = "データＢ： ";
constexpr std::string_view LABEL_NREAD_A = "NREAD of A  > ";
constexpr std::string_view LABEL_NREAD_B = "NREAD of B  > ";
constexpr std::string_view LABEL_OUTPUT = "OUTPUT      > ";

constexpr LayoutItem LABEL_LINE[] = {lineBreak(), string()};
constexpr LayoutItem COLUMN_LABEL[] = {fittedString(1), intField(1), text(",")};
constexpr LayoutItem GAP_COMMA[] = {text(",")};
constexpr LayoutItem ROW_LINE[] = {string()};
constexpr LayoutItem UNMATCHED_FILE_TEXT[] = {
    lineBreak(), lineBreak(),
    text("データＢで、Ａにマッチしなかったデータ数："), intField(3)};

void writeLine(PieceSink& file, std::string_view bytes) {
  const FormatValue values[] = {FormatValue::of(bytes)};
  writeFormatted(file, ROW_LINE, values);
}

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

// Assembles slots 1 to `joinCount` of `fields` and writes the line.
void writeRow(PieceSink& file, std::int32_t joinCount,
              std::int32_t secondColumn, const FieldList& fields,
              RowBuffer& row) {
  std::int32_t length = 0;
  kumitate(joinCount, length, secondColumn, fields, row);
  writeLine(file, {row.data(), static_cast<std::size_t>(length)});
}

}  // namespace

int dotPosition(const LineBuffer& nameB) {
  const auto* dot =
      static_cast<const char*>(std::memchr(nameB.data(), '.', nameB.size()));
  return dot == nullptr ? 0 : static_cast<int>(dot - nameB.data()) + 1;
}

ResultName::ResultName(const LineBuffer& nameB, int dot) {
  const auto kept = static_cast<std::size_t>(dot);
  std::memcpy(bytes_.data(), nameB.data(), kept);
  std::memcpy(bytes_.data() + kept, RESULT_SUFFIX.data(), RESULT_SUFFIX.size());
  length_ = kept + RESULT_SUFFIX.size();
}

void writeHeaderBlock(PieceSink& file, const LineBuffer& nameA,
                      const LineBuffer& nameB, std::int32_t nreadA,
                      std::int32_t nreadB, std::string_view resultName) {
  const FreeFormItem title[] = {FreeFormItem::of(TITLE)};
  const FreeFormItem rule[] = {FreeFormItem::of(RULE)};
  const FreeFormItem nameALine[] = {FreeFormItem::of(LABEL_NAME_A),
                                    FreeFormItem::of(viewOf(nameA))};
  const FreeFormItem nreadALine[] = {FreeFormItem::of(LABEL_NREAD_A),
                                     FreeFormItem::of(nreadA)};
  const FreeFormItem nameBLine[] = {FreeFormItem::of(LABEL_NAME_B),
                                    FreeFormItem::of(viewOf(nameB))};
  const FreeFormItem nreadBLine[] = {FreeFormItem::of(LABEL_NREAD_B),
                                     FreeFormItem::of(nreadB)};
  const FreeFormItem outputLine[] = {FreeFormItem::of(LABEL_OUTPUT),
                                     FreeFormItem::of(resultName)};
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

void writeARows(PieceSink& file, const DataSets& sets, FieldList& fields,
                RowBuffer& row) {
  const std::int32_t joinCount = sets.nA + sets.nB - 1;
  for (int r = 1; r <= sets.nreadA; ++r) {
    for (int column = 1; column <= joinCount; ++column) {
      fields[static_cast<std::size_t>(column - 1)] = sets.no.cell(r, column);
    }
    writeRow(file, joinCount, 0, fields, row);
  }
}

void writeUnmatchedCount(PieceSink& file, std::int32_t unmatchedCount) {
  const FormatValue values[] = {FormatValue::of(unmatchedCount)};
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

void writeUnmatchedBRows(PieceSink& file, const DataSets& sets,
                         FieldList& fields, RowBuffer& row) {
  for (int r = 1; r <= sets.nreadB; ++r) {
    if (isConsumed(sets, r)) continue;
    for (int column = 1; column <= sets.nB; ++column) {
      fields[static_cast<std::size_t>(column - 1)] = sets.no2.cell(r, column);
    }
    writeRow(file, sets.nB, sets.nA + 1, fields, row);
  }
}

}  // namespace korven
