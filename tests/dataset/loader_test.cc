#include "dataset/loader.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/expected_texts.h"
#include "run/console_texts.h"
#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "textio/console_output.h"

namespace korven {
namespace {

using testing::countAText;
using testing::countBText;
using testing::overflowText;
using testing::rightAligned;
using testing::ScopedFakeSystemCalls;
using testing::TempFolder;

constexpr char SENTINEL = '#';

std::string readWhole(int fd) {
  std::string bytes;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

// A nameless temporary file for standard output to go to.
class OutputFile {
 public:
  OutputFile() {
    char pattern[] = "/tmp/korven-stdout-XXXXXX";
    fd_ = ::mkstemp(pattern);
    if (fd_ >= 0) ::unlink(pattern);
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  std::string contents() const { return readWhole(fd_); }

 private:
  int fd_ = -1;
};

// Console output written so far goes where standard output was before.
void flushConsole() {
  consoleOutput().flush();
  std::fflush(stdout);
}

// Runs `action` with standard output on a file; returns what it wrote there.
std::string capturingStdout(const std::function<void()>& action) {
  OutputFile file;
  if (file.fd() < 0) return "(no output file)";
  flushConsole();
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(file.fd(), STDOUT_FILENO);
  action();
  consoleOutput().flush();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return file.contents();
}

struct ChildEnd {
  bool exited = false;
  int status = -1;
  std::string output;
};

// Runs `action` in a child process whose standard output is a file; the
// action is expected to end the process itself.
ChildEnd runInChild(const std::function<void()>& action) {
  ChildEnd end;
  OutputFile file;
  if (file.fd() < 0) return end;
  flushConsole();
  const pid_t child = ::fork();
  if (child < 0) return end;
  if (child == 0) {
    ::dup2(file.fd(), STDOUT_FILENO);
    action();
    _exit(99);  // the action should not have returned
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : -1;
  end.output = file.contents();
  return end;
}

std::string slotOf(const std::string& content) {
  std::string bytes = content;
  bytes.resize(FIELD_WIDTH, BLANK);
  return bytes;
}

std::string bytesOf(const Field& field) {
  return std::string(field.data(), field.size());
}

// `count` lines "K<n>,v<n>".
std::string numberedLines(int count) {
  std::string lines;
  for (int n = 1; n <= count; ++n) {
    lines += "K" + std::to_string(n) + ",v" + std::to_string(n) + "\n";
  }
  return lines;
}

const char* nameOf(DataSetId id) { return id == DataSetId::A ? "A" : "B"; }

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { fillWithSentinels(); }

  // The tables are never cleared as a whole: what a row does not set must
  // show up.
  void fillWithSentinels() {
    for (int row = 1; row <= MAX_ROWS; ++row) {
      for (int column = 1; column <= A_COLUMNS; ++column) {
        sets->no.cell(row, column).fill(SENTINEL);
      }
      for (int column = 1; column <= B_COLUMNS; ++column) {
        sets->no2.cell(row, column).fill(SENTINEL);
      }
    }
    sets->nA = sets->nB = 0;
  }

  void open(DataSetId id) {
    openDataFile(channel, folder.pathOf("data.csv"),
                 id == DataSetId::A ? SubjectDataFileA : SubjectDataFileB);
  }

  // Loads `contents` as data set `id`; returns the console output.
  std::string load(DataSetId id, const std::string& contents) {
    folder.write("data.csv", contents);
    return capturingStdout([&] {
      open(id);
      loadDataSet(id, channel, *sets, lineBuf, fields);
    });
  }

  // The same in a child process, for loads that end the run.
  ChildEnd loadInChild(DataSetId id, const std::string& contents) {
    folder.write("data.csv", contents);
    return runInChild([&] {
      open(id);
      loadDataSet(id, channel, *sets, lineBuf, fields);
    });
  }

  int rows(DataSetId id) const {
    return id == DataSetId::A ? sets->nreadA : sets->nreadB;
  }
  int fieldCount(DataSetId id) const {
    return id == DataSetId::A ? sets->nA : sets->nB;
  }
  std::string cell(DataSetId id, int row, int column) const {
    return bytesOf(id == DataSetId::A ? sets->no.cell(row, column)
                                      : sets->no2.cell(row, column));
  }

  TempFolder folder;
  std::unique_ptr<DataSets> sets = std::make_unique<DataSets>();
  DataFile channel;
  LineBuffer lineBuf;
  FieldList fields;
};

struct FileCase {
  const char* name;
  std::string contents;
  int fieldCount;
  // Every row, by the contents of its columns 1 to 6 (missing ones blank).
  std::vector<std::vector<std::string>> rows;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class LoadedFile : public LoaderTest,
                   public ::testing::WithParamInterface<FileCase> {};

TEST_P(LoadedFile, GivesItsRowsAndFieldCount) {
  const FileCase& c = GetParam();
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    fillWithSentinels();
    const int count = static_cast<int>(c.rows.size());
    EXPECT_EQ(load(id, c.contents),
              id == DataSetId::A ? countAText(count) : countBText(count));
    EXPECT_FALSE(channel.isOpen());
    ASSERT_EQ(rows(id), count);
    EXPECT_EQ(fieldCount(id), c.fieldCount);
    for (int row = 1; row <= count; ++row) {
      const auto& want = c.rows[static_cast<std::size_t>(row - 1)];
      for (int column = 1; column <= MAX_FIELDS; ++column) {
        const auto at = static_cast<std::size_t>(column - 1);
        EXPECT_EQ(cell(id, row, column),
                  slotOf(at < want.size() ? want[at] : ""))
            << "row " << row << " column " << column;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadedFile,
    ::testing::Values(
        FileCase{"LastLineWithFewerFieldsKeepsTheLargestCount",
                 "K1,a,b,c\nK2,d,e,f\nK3,g\n",
                 4,
                 {{"K1", "a", "b", "c"}, {"K2", "d", "e", "f"}, {"K3", "g"}}},
        FileCase{"FinalEmptyLineIsARowWithABlankKey",
                 "K1,a,b\nK2,c,d\n\n",
                 3,
                 {{"K1", "a", "b"}, {"K2", "c", "d"}, {}}},
        FileCase{"LastLineWithoutLineEnd",
                 "K1,a\nK2,b",
                 2,
                 {{"K1", "a"}, {"K2", "b"}}},
        FileCase{"ShortRowInASixFieldSet",
                 "K1,2,3,4,5,6\nK2,b,c,d\n",
                 6,
                 {{"K1", "2", "3", "4", "5", "6"}, {"K2", "b", "c", "d"}}},
        FileCase{"ColumnTitlesAreRowOne",
                 "Code,Name,Score\n27101C,北野, 13\n",
                 3,
                 {{"Code", "Name", "Score"}, {"27101C", "北野", " 13"}}},
        FileCase{"EmptyFileHasNoRowsAndOneField", "", 1, {}},
        FileCase{"EmptyFieldsAtTheEndCount",
                 "K1,a,\nK2,,\n",
                 3,
                 {{"K1", "a"}, {"K2"}}},
        FileCase{"EmptyFieldsBeyondTheSixthAreDropped",
                 "a,b,c,d,e,f,,,\nK,x,  ,   ,,,\nL,y,,,,f, ,  ,\n",
                 6,
                 {{"a", "b", "c", "d", "e", "f"},
                  {"K", "x"},
                  {"L", "y", "", "", "", "f"}}},
        FileCase{"ByteOrderMarkOnlyAtTheStartIsSkipped",
                 "\xEF\xBB\xBFK1,x\n\xEF\xBB\xBFK2,y\n",
                 2,
                 {{"K1", "x"}, {"\xEF\xBB\xBFK2", "y"}}},
        FileCase{"CrLfAndCrEndLines",
                 "K1,a\r\nK2,b\rK3,c\r\n",
                 2,
                 {{"K1", "a"}, {"K2", "b"}, {"K3", "c"}}},
        FileCase{"BlanksAreNotContent",
                 "K1,x" + std::string(100, ' ') + "\nK2,y" +
                     std::string(50, ' ') + ",z\n",
                 3,
                 {{"K1", "x"}, {"K2", "y", "z"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, TwoThousandNineHundredNinetyNineLinesLoad) {
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    const std::string output = load(id, numberedLines(2999));
    EXPECT_EQ(output, id == DataSetId::A ? countAText(2999) : countBText(2999));
    ASSERT_EQ(rows(id), 2999);
    EXPECT_EQ(fieldCount(id), 2);
    EXPECT_EQ(cell(id, 1, 1), slotOf("K1"));
    EXPECT_EQ(cell(id, 2999, 1), slotOf("K2999"));
    EXPECT_EQ(cell(id, 2999, 2), slotOf("v2999"));
    EXPECT_EQ(cell(id, 2999, 3), slotOf(""));
  }
}

// A second load into the same table starts over: counts and rows come from
// the new file alone.
TEST_F(LoaderTest, ASecondLoadStartsOver) {
  load(DataSetId::B, "K1,a,b,c,d,e\nK2\nK3\n");
  load(DataSetId::B, "L1,x\n");
  EXPECT_EQ(rows(DataSetId::B), 1);
  EXPECT_EQ(fieldCount(DataSetId::B), 2);
  EXPECT_EQ(cell(DataSetId::B, 1, 3), slotOf(""));
}

struct Refusal {
  const char* name;
  std::string line;     // the third line of the file
  std::string message;  // what follows the data set letter
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class RefusedLoad : public LoaderTest,
                    public ::testing::WithParamInterface<Refusal> {};

// The run stops with exit status 0 and only the message on the console; no
// count message follows.
TEST_P(RefusedLoad, EndsTheRunWithItsMessage) {
  const Refusal& refusal = GetParam();
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    const ChildEnd end = loadInChild(id, "K1,x\nK2,y\n" + refusal.line + "\n");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.output, "\n\n あうっ！ データ" +
                              std::string(id == DataSetId::A ? "Ａ" : "Ｂ") +
                              "の" + rightAligned(3, 5) + refusal.message +
                              "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLoad,
    ::testing::Values(
        Refusal{"NonBlankByteAt81", "K3," + std::string(77, 'x') + "y",
                " 行目が長すぎます（1行は80バイトまで）。"},
        Refusal{
            "FieldOf41Bytes", "K3," + std::string(41, 'x') + ",z",
            " 行目の 2 番目のデータが長すぎます（1データは40バイト、全角13字"
            "まで）。"},
        Refusal{"ContentInFieldSeven", "K3,2,3,4,5,6,,7",
                " 行目のデータが多すぎます（最大6データ／行）。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Row 3000 is stored before the limit is seen, so 3000 lines are too many.
TEST_F(LoaderTest, ThreeThousandLinesAreRefused) {
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    const ChildEnd end = loadInChild(id, numberedLines(3000));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.output, overflowText());
  }
}

// A data set is never cut short quietly by a read the system refuses.
TEST_F(LoaderTest, RefusedReadEndsTheRunWithAFailureReport) {
  folder.write("data.csv", numberedLines(10));
  EXPECT_EXIT(
      {
        ScopedFakeSystemCalls fake;
        int dataReads = 0;
        fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
          if (fd <= STDERR_FILENO || ++dataReads == 1) return std::nullopt;
          errno = EIO;
          return -1;
        };
        open(DataSetId::A);
        loadDataSet(DataSetId::A, channel, *sets, lineBuf, fields);
      },
      ::testing::ExitedWithCode(2), "reading data file A.*Input/output error");
}

}  // namespace
}  // namespace korven
