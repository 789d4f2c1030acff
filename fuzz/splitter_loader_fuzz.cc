// The splitter and the loading of a data set on arbitrary bytes.
//
// The first 80 bytes of the input (blanks after a shorter input) are split
// as one line. The whole input is then a data file: each of its lines is
// read and split, and the reader's lines and the splitter's verdicts are
// held to a model of the rules. A file the model accepts is loaded as data
// set A and as data set B and the tables are checked. Loading a file the
// model refuses ends the process: one such file in REFUSAL_SAMPLE is loaded
// in a child process, which must show the refusal message and end with
// status 0.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/loader.h"
#include "dataset/splitter.h"
#include "dataset/tables.h"
#include "fuzz_check.h"
#include "line_model.h"
#include "run/console_texts.h"
#include "textio/files.h"
#include "textio/line_input.h"

namespace korven::fuzz {
namespace {

// One refused input in this many is loaded in a child process.
constexpr std::uint32_t REFUSAL_SAMPLE = 64;
// The exit status of a child whose loading returned instead of stopping.
constexpr int LOADER_RETURNED = 99;
// The slots the splitter blanks before it copies the fields.
constexpr std::size_t BLANKED_SLOTS = 6;

std::size_t trimmed(std::string_view bytes) {
  const std::size_t last = bytes.find_last_not_of(BLANK);
  return last == std::string_view::npos ? 0 : last + 1;
}

struct ExpectedSplit {
  std::int32_t fieldCount = 0;
  std::int32_t firstOverlongField = 0;
  std::int32_t lastFilledField = 0;
  // The bytes of fields 1 to fieldCount; a line of commas has the most.
  std::array<std::string_view, LINE_WIDTH + 1> fields;
};

// The line up to its last non-blank byte, cut at every comma.
ExpectedSplit splitModel(const LineBuffer& line) {
  const std::string_view text = viewOf(line).substr(0, trimmed(viewOf(line)));
  ExpectedSplit split;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end =
        comma == std::string_view::npos ? text.size() : comma;
    const std::string_view field = text.substr(start, end - start);
    const std::int32_t number = ++split.fieldCount;
    split.fields[static_cast<std::size_t>(number - 1)] = field;
    const std::size_t content = trimmed(field);
    if (content > 0) split.lastFilledField = number;
    if (content > FIELD_WIDTH && split.firstOverlongField == 0) {
      split.firstOverlongField = number;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return split;
}

// Slot bytes before a split: anything but blanks, different in every slot.
FieldList makePattern() {
  FieldList fields;
  for (std::size_t slot = 0; slot < fields.size(); ++slot) {
    for (std::size_t i = 0; i < FIELD_WIDTH; ++i) {
      fields[slot][i] = static_cast<char>(0x80 | (slot * 11 + i) % 0x7F);
    }
  }
  return fields;
}
const FieldList PATTERN = makePattern();

// Slots 1 to 6 are blanked and slots 7 to 11 keep their bytes; each field
// then covers the start of its slot, at most FIELD_WIDTH bytes of it.
void checkSplit(const LineBuffer& line, const ExpectedSplit& want,
                const FieldList& after, const SplitLine& got) {
  const FieldList& before = PATTERN;
  FUZZ_CHECK(want.fieldCount == std::count(line.begin(), line.end(), ',') + 1);
  FUZZ_CHECK(got.fieldCount == want.fieldCount);
  FUZZ_CHECK(got.firstOverlongField == want.firstOverlongField);
  FUZZ_CHECK(got.lastFilledField == want.lastFilledField);
  for (std::size_t slot = 0; slot < after.size(); ++slot) {
    Field expected = before[slot];
    if (slot < BLANKED_SLOTS) fillBlanks(expected);
    if (slot < static_cast<std::size_t>(want.fieldCount)) {
      const std::string_view field = want.fields[slot];
      std::copy_n(field.begin(),
                  std::min<std::size_t>(field.size(), FIELD_WIDTH),
                  expected.begin());
    }
    FUZZ_CHECK_BYTES("field slot", viewOf(after[slot]), viewOf(expected));
  }
}

void checkOneLine(const std::uint8_t* data, std::size_t size) {
  LineBuffer line;
  line.fill(BLANK);
  std::copy_n(data, std::min<std::size_t>(size, LINE_WIDTH), line.begin());
  FieldList fields = PATTERN;
  const SplitLine got = toriwake(line, fields);
  checkSplit(line, splitModel(line), fields, got);
}
using Row = std::array<Field, MAX_FIELDS>;

// Why loading stops the run, and the values its message shows.
struct Refusal {
  Message message;
  std::int32_t line = 0;
  std::int32_t field = 0;
};

struct ExpectedSet {
  std::optional<Refusal> refusal;
  std::int32_t fieldCount = 1;
  std::vector<Row> rows;
};

// The row a line gives: its first six fields, blanks for the ones it lacks.
Row rowOf(const ExpectedSplit& split) {
  Row row;
  for (std::size_t column = 0; column < row.size(); ++column) {
    row[column].fill(BLANK);
    if (column < static_cast<std::size_t>(split.fieldCount)) {
      const std::string_view field = split.fields[column];
      std::copy_n(field.begin(),
                  std::min<std::size_t>(field.size(), FIELD_WIDTH),
                  row[column].begin());
    }
  }
  return row;
}

// A line goes on with content beyond LINE_WIDTH, has a field longer than
// FIELD_WIDTH, or has content beyond the sixth field.
std::optional<Refusal> refusalOf(const ExpectedRead& read,
                                 const ExpectedSplit& split,
                                 std::int32_t line) {
  if (read.cutContent) return Refusal{LongLineText, line};
  if (split.firstOverlongField != 0) {
    return Refusal{LongFieldText, line, split.firstOverlongField};
  }
  if (split.lastFilledField > MAX_FIELDS) {
    return Refusal{TooManyFieldsText, line};
  }
  return std::nullopt;
}

// The data file lives in memory; the channel opens it by its /proc name.
int dataFileFd = -1;
std::string dataFilePath;
DataSets sets;
LineBuffer lineBuf;
FieldList fields;

void writeDataFile(std::string_view bytes) {
  FUZZ_CHECK(ftruncate(dataFileFd, 0) == 0);
  FUZZ_CHECK(pwrite(dataFileFd, bytes.data(), bytes.size(), 0) ==
             static_cast<ssize_t>(bytes.size()));
}

// Reads the data file line by line, as loading does, checking each line
// and its split against the model; says what loading must store, or why
// it must stop the run.
ExpectedSet readDataFile(std::string_view bytes) {
  DataFile channel;
  openDataFile(channel, dataFilePath, SubjectDataFileA);
  LineModel model(bytes, true, false);
  ExpectedSet set;
  for (std::int32_t line = 1;; ++line) {
    lineBuf.fill('\xA5');
    const DataLine got = readDataLine(channel, lineBuf);
    const ExpectedRead want = model.readLine();
    if (want.status == ReadStatus::End) {
      FUZZ_CHECK(got == DataLine::End);
      break;
    }
    FUZZ_CHECK(got == (want.cutContent ? DataLine::TooLong : DataLine::Stored));
    FUZZ_CHECK_BYTES("data line", viewOf(lineBuf), viewOf(want.line));
    fields = PATTERN;
    const SplitLine split = toriwake(lineBuf, fields);
    const ExpectedSplit expected = splitModel(lineBuf);
    checkSplit(lineBuf, expected, fields, split);
    if (set.refusal) continue;  // the lines after it are only read
    set.refusal = refusalOf(want, expected, line);
    if (set.refusal) continue;
    set.rows.push_back(rowOf(expected));
    set.fieldCount =
        std::max(set.fieldCount, std::min(expected.fieldCount, MAX_FIELDS));
    // Row MAX_ROWS is never kept: the file is refused as too long.
    if (set.rows.size() == MAX_ROWS) set.refusal = Refusal{OverflowText};
  }
  closeChannel(channel);
  FUZZ_CHECK(!channel.isOpen());
  return set;
}

template <int Columns>
void checkTable(const DataTable<Columns>& table, std::int32_t rowCount,
                std::int32_t fieldCount, const ExpectedSet& want) {
  FUZZ_CHECK(rowCount == static_cast<std::int32_t>(want.rows.size()));
  FUZZ_CHECK(fieldCount == want.fieldCount);
  for (int row = 1; row <= rowCount; ++row) {
    for (int column = 1; column <= MAX_FIELDS; ++column) {
      FUZZ_CHECK_BYTES("table cell", viewOf(table.cell(row, column)),
                       viewOf(want.rows[row - 1][column - 1]));
    }
  }
}

void load(DataSetId id) {
  DataFile channel;
  openDataFile(channel, dataFilePath,
               id == DataSetId::A ? SubjectDataFileA : SubjectDataFileB);
  loadDataSet(id, channel, sets, lineBuf, fields);
  FUZZ_CHECK(!channel.isOpen());
}

// Reads `fd` to its end and closes it. The fuzzer's timer signal may
// interrupt any wait.
std::string readAll(int fd) {
  std::string bytes;
  char piece[4096];
  for (;;) {
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    FUZZ_CHECK(got >= 0);
    if (got == 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

// Everything written to standard output while `write` runs.
template <typename Write>
std::string captureOutput(Write write) {
  int ends[2];
  FUZZ_CHECK(pipe(ends) == 0);
  const int saved = dup(STDOUT_FILENO);
  FUZZ_CHECK(saved >= 0 && dup2(ends[1], STDOUT_FILENO) >= 0);
  close(ends[1]);
  write();
  FUZZ_CHECK(dup2(saved, STDOUT_FILENO) >= 0);
  close(saved);
  return readAll(ends[0]);
}

// The message that a stop shows, as the console shows it.
std::string refusalText(const Refusal& refusal, DataSetId id) {
  return captureOutput([&] {
    if (refusal.message.data() == OverflowText.data()) {
      showMessage(OverflowText, MAX_ROWS);
      return;
    }
    const FormatValue values[] = {
        FormatValue::of(id == DataSetId::A ? DataSetLetterA : DataSetLetterB),
        FormatValue::of(refusal.line), FormatValue::of(refusal.field)};
    showMessage(refusal.message, values);
  });
}

// Loading a refused file ends the process, so it runs in a child, which
// must show the refusal message, and nothing else, and end with status 0.
void checkRefusal(const Refusal& refusal, DataSetId id) {
  int ends[2];
  FUZZ_CHECK(pipe(ends) == 0);
  const pid_t child = fork();
  FUZZ_CHECK(child >= 0);
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    load(id);
    _exit(LOADER_RETURNED);
  }
  close(ends[1]);
  const std::string shown = readAll(ends[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  FUZZ_CHECK(waited == child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "loading in the child ended with %s %d\n",
                 WIFEXITED(status) ? "exit status" : "signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  }
  FUZZ_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  FUZZ_CHECK_BYTES("refusal message", shown, refusalText(refusal, id));
}

// A cheap, fixed choice of the refused inputs that get a child process, and
// of the data set each loads: forking for every one would slow the fuzzer
// down too much.
std::optional<DataSetId> sampled(std::string_view bytes) {
  std::uint32_t hash = 2166136261U;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  if (hash % REFUSAL_SAMPLE != 0) return std::nullopt;
  return (hash / REFUSAL_SAMPLE) % 2 == 0 ? DataSetId::A : DataSetId::B;
}

void checkDataFile(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  writeDataFile(bytes);
  const ExpectedSet want = readDataFile(bytes);
  if (want.refusal) {
    if (const auto id = sampled(bytes)) checkRefusal(*want.refusal, *id);
    return;
  }
  load(DataSetId::A);
  checkTable(sets.no, sets.nreadA, sets.nA, want);
  load(DataSetId::B);
  checkTable(sets.no2, sets.nreadB, sets.nB, want);
}

}  // namespace
}  // namespace korven::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace korven::fuzz;
  // The count messages of loading go nowhere; the fuzzer reports on
  // standard error.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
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
