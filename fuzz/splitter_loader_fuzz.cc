// The splitter and the loading of a data set on arbitrary bytes.
//
// The first 80 bytes of the input are split as one line, into a row text
// room with guard bytes after it. The whole input is then a data file: each
// of its lines is read and split, and the reader's lines and the splitter's
// verdicts are held to the models of the rules. The file is then loaded as
// data set A and as data set B, and the outcome, the rows' texts and the
// counts are checked, and the guard bytes around the tables.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_set.h"
#include "dataset/loader.h"
#include "dataset/splitter.h"
#include "fuzz_check.h"
#include "io/files.h"
#include "io/line_input.h"
#include "support/line_model.h"
#include "support/split_model.h"

namespace korven::fuzz {
namespace {

using testing::ExpectedRead;
using testing::ExpectedSplit;
using testing::LineModel;
using testing::splitModel;

constexpr std::size_t GUARD_SIZE = 64;
constexpr char GUARD_BYTE = '\x5A';

bool guardKept(const std::array<char, GUARD_SIZE>& guard) {
  return std::all_of(guard.begin(), guard.end(),
                     [](char byte) { return byte == GUARD_BYTE; });
}

struct GuardedText {
  std::array<char, ROW_TEXT_WIDTH> text;
  std::array<char, GUARD_SIZE> after;
};

void checkSplit(std::string_view line, const SplitLine& got,
                const ExpectedSplit& want, std::string_view text) {
  FUZZ_CHECK(got.fieldCount == want.fieldCount);
  FUZZ_CHECK(got.firstOverlongField == want.firstOverlongField);
  FUZZ_CHECK(got.lastFilledField == want.lastFilledField);
  FUZZ_CHECK(got.keptFields == std::min(want.fieldCount, MAX_FIELDS));
  FUZZ_CHECK(got.keyLength == want.keyLength);
  FUZZ_CHECK(got.textLength <= ROW_TEXT_WIDTH);
  FUZZ_CHECK_BYTES("row text", text.substr(0, got.textLength), want.text);
  FUZZ_CHECK(want.fieldCount == std::count(line.begin(), line.end(), ',') + 1);
}

void checkOneLine(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data),
                              std::min<std::size_t>(size, LINE_WIDTH));
  GuardedText room;
  room.text.fill('\xA5');
  room.after.fill(GUARD_BYTE);
  const SplitLine got = splitDataLine(line, RowTextRoom(room.text));
  checkSplit(line, got, splitModel(line), viewOf(room.text));
  FUZZ_CHECK(guardKept(room.after));
}

struct ExpectedRow {
  std::string text;
  std::int32_t fieldCount;
};

struct ExpectedSet {
  LoadOutcome outcome;
  std::int32_t fieldCount = 1;
  std::vector<ExpectedRow> rows;
};

// A line goes on with content beyond LINE_WIDTH, has a field longer than
// FIELD_WIDTH, or has content beyond the sixth field.
LoadOutcome refusalOf(const ExpectedRead& read, const ExpectedSplit& split,
                      std::int32_t line) {
  if (read.status == ReadStatus::TooLong) return {Refusal::LongLine, line};
  if (split.firstOverlongField != 0) {
    return {Refusal::LongField, line, split.firstOverlongField};
  }
  if (split.lastFilledField > MAX_FIELDS) {
    return {Refusal::TooManyFields, line};
  }
  return {};
}

// Whether a file of these bytes begins as a workbook (a ZIP archive, an
// OLE compound file), a UTF-16 text (after its mark, or without one: at
// least 4 NULs among the first 64 bytes, all at even or all at odd
// places) or a web page or XML (after a UTF-8 mark and blanks, tabs, CRs
// and LFs, "<" and !DOCTYPE, html, table or ?xml in any case) does:
// refused whatever its lines.
bool beginsAsNoCsv(std::string_view bytes) {
  for (const std::string_view signature :
       {std::string_view("PK\x03\x04"),
        std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"),
        std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF")}) {
    if (bytes.starts_with(signature)) return true;
  }
  const std::string_view start = bytes.substr(0, 64);
  int nulsAtEven = 0;
  int nulsAtOdd = 0;
  for (std::size_t at = 0; at < start.size(); ++at) {
    if (start[at] == '\0') ++(at % 2 == 0 ? nulsAtEven : nulsAtOdd);
  }
  if (nulsAtEven + nulsAtOdd >= 4 && (nulsAtEven == 0 || nulsAtOdd == 0))
    return true;
  std::string_view rest = start;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty() &&
         std::string_view(" \t\r\n").find(rest[0]) != std::string_view::npos) {
    rest.remove_prefix(1);
  }
  if (!rest.starts_with('<')) return false;
  std::string lowered(rest.substr(1));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const std::string_view word : {"!doctype", "html", "table", "?xml"}) {
    if (std::string_view(lowered).starts_with(word)) return true;
  }
  return false;
}

// The data file lives in memory; the channel opens it by its /proc name.
int dataFileFd = -1;
std::string dataFilePath;

// The tables between guard bytes: loading writes nothing outside them.
struct GuardedSets {
  std::array<char, GUARD_SIZE> before;
  DataSets sets;
  std::array<char, GUARD_SIZE> after;
};
GuardedSets guarded;
LineBuffer lineBuf;

void writeDataFile(std::string_view bytes) {
  FUZZ_CHECK(ftruncate(dataFileFd, 0) == 0);
  FUZZ_CHECK(pwrite(dataFileFd, bytes.data(), bytes.size(), 0) ==
             static_cast<ssize_t>(bytes.size()));
}

// Reads the data file line by line, as loading does, checking each line
// and its split against the models; says what loading must keep, or why
// it must refuse the file.
ExpectedSet readDataFile(std::string_view bytes) {
  DataFile channel;
  if (openDataFile(channel, dataFilePath)) std::abort();
  LineModel model(bytes, true, false);
  ExpectedSet set;
  for (std::int32_t line = 1;; ++line) {
    lineBuf.fill('\xA5');
    const DataLine got = readDataLine(channel, lineBuf);
    const ExpectedRead want = model.readLine();
    if (want.status == ReadStatus::End) {
      FUZZ_CHECK(got.status == DataLine::Status::End);
      break;
    }
    FUZZ_CHECK(got.status == (want.status == ReadStatus::TooLong
                                  ? DataLine::Status::TooLong
                                  : DataLine::Status::Stored));
    FUZZ_CHECK(got.line.size() <= static_cast<std::size_t>(LINE_WIDTH));
    std::string stored(got.line);
    stored.resize(LINE_WIDTH, BLANK);
    FUZZ_CHECK_BYTES("data line", stored, viewOf(want.line));
    GuardedText room;
    room.after.fill(GUARD_BYTE);
    const SplitLine split = splitDataLine(got.line, RowTextRoom(room.text));
    const ExpectedSplit expected = splitModel(got.line);
    checkSplit(got.line, split, expected, viewOf(room.text));
    FUZZ_CHECK(guardKept(room.after));
    if (set.outcome.refusal != Refusal::None) continue;  // only read
    set.outcome = refusalOf(want, expected, line);
    if (set.outcome.refusal != Refusal::None) continue;
    // A line that would fill the table is one too many.
    if (line == TABLE_ROWS) {
      set.outcome = {Refusal::TooManyLines, line};
      continue;
    }
    set.rows.push_back(
        {expected.text, std::min(expected.fieldCount, MAX_FIELDS)});
    set.fieldCount = std::max(set.fieldCount, set.rows.back().fieldCount);
  }
  closeChannel(channel);
  FUZZ_CHECK(!channel.isOpen());
  if (beginsAsNoCsv(bytes)) set.outcome = {Refusal::NotCsv, 1};
  return set;
}

void checkLoad(DataSetId id, const ExpectedSet& want) {
  DataFile channel;
  if (openDataFile(channel, dataFilePath)) std::abort();
  DataSet& set = guarded.sets[id];
  const LoadOutcome got = loadDataSet(channel, set, lineBuf);
  FUZZ_CHECK(!channel.isOpen());
  FUZZ_CHECK(guardKept(guarded.before) && guardKept(guarded.after));
  FUZZ_CHECK(got.refusal == want.outcome.refusal);
  FUZZ_CHECK(got.line == want.outcome.line);
  FUZZ_CHECK(got.field == want.outcome.field);
  if (got.refusal != Refusal::None) return;
  const DataTable& table = set.table;
  FUZZ_CHECK(set.rows == static_cast<std::int32_t>(want.rows.size()));
  FUZZ_CHECK(set.fields == want.fieldCount);
  for (int row = 1; row <= set.rows; ++row) {
    const ExpectedRow& expected = want.rows[static_cast<std::size_t>(row - 1)];
    FUZZ_CHECK_BYTES("row text", table.text(row), expected.text);
    FUZZ_CHECK(
        table.key(row) ==
        std::string_view(expected.text).substr(0, expected.text.find(',')));
    FUZZ_CHECK(table.record(row).fieldCount == expected.fieldCount);
  }
}

void checkDataFile(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  writeDataFile(bytes);
  const ExpectedSet want = readDataFile(bytes);
  checkLoad(DataSetId::A, want);
  checkLoad(DataSetId::B, want);
}

}  // namespace
}  // namespace korven::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace korven::fuzz;
  guarded.before.fill(GUARD_BYTE);
  guarded.after.fill(GUARD_BYTE);
  dataFileFd = memfd_create("korven-fuzz-data", MFD_CLOEXEC);
  if (dataFileFd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  dataFilePath = "/proc/self/fd/" + std::to_string(dataFileFd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  korven::fuzz::checkOneLine(data, size);
  korven::fuzz::checkDataFile(data, size);
  return 0;
}
