#include "dataset/loader.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "dataset/splitter.h"
#include "encoding/text_encoding.h"
#include "io/line_input.h"

namespace korven {

namespace {

// How the files begin that a spreadsheet saves besides CSV text: a ZIP
// archive (xlsx, ods), an OLE compound file (xls), a UTF-16 text after its
// byte order mark (little- or big-endian).
constexpr std::string_view NO_CSV_SIGNATURES[] = {
    "PK\x03\x04", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "\xFF\xFE", "\xFE\xFF"};

// What follows the "<" that begins a web page or XML.
constexpr std::string_view MARKUP_WORDS[] = {"!DOCTYPE", "html", "table",
                                             "?xml"};

bool beginsWithASignature(std::string_view start) {
  return std::any_of(std::begin(NO_CSV_SIGNATURES), std::end(NO_CSV_SIGNATURES),
                     [start](std::string_view signature) {
                       return start.starts_with(signature);
                     });
}

// At least 4 NULs, all at even places or all at odd ones.
bool looksLikeUtf16WithoutAMark(std::string_view start) {
  constexpr int LEAST_NULS = 4;
  int nuls = 0;
  bool atEven = false;
  bool atOdd = false;
  for (std::size_t at = 0; at < start.size(); ++at) {
    if (start[at] != '\0') continue;
    ++nuls;
    (at % 2 == 0 ? atEven : atOdd) = true;
  }
  return nuls >= LEAST_NULS && atEven != atOdd;
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() &&
         std::equal(word.begin(), word.end(), text.begin(), [](char w, char t) {
           return lowerAscii(w) == lowerAscii(t);
         });
}

bool looksLikeMarkup(std::string_view start) {
  if (start.starts_with(BYTE_ORDER_MARK))
    start.remove_prefix(BYTE_ORDER_MARK.size());
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || start[first] != '<') return false;
  const std::string_view after = start.substr(first + 1);
  return std::any_of(std::begin(MARKUP_WORDS), std::end(MARKUP_WORDS),
                     [after](std::string_view word) {
                       return startsWithIgnoringCase(after, word);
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

bool beginsAsNoCsv(std::string_view start) {
  static_assert(LineReader::START_BYTES >= 64, "the NULs of UTF-16 looked at");
  return beginsWithASignature(start) || looksLikeUtf16WithoutAMark(start) ||
         looksLikeMarkup(start);
}

LoadOutcome judgeDataFileStart(DataFile& channel) {
  LineReader& reader = channel.reader();
  if (const int error = reader.readStart(); error != 0)
    return {Refusal::None, 1, 0, channel.readFailure(error)};
  if (beginsAsNoCsv(reader.inputStart())) return {Refusal::NotCsv, 1};
  return {};
}

LoadOutcome loadDataSet(DataFile& channel, DataSet& set, LineBuffer& lineBuf) {
  LoadOutcome outcome = loadRows(channel, set, lineBuf);
  // The reader knows the file's first bytes once it has read a line: what
  // kind of file it is decides over whatever its lines gave. (Judged
  // before the rows instead, the loop over the lines compiles to 36 more
  // instructions a line.)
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
