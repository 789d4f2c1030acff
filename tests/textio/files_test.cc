#include "textio/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/failure_report.h"
#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "textio/console_output.h"
#include "textio/run_end.h"

namespace korven {
namespace {

using testing::literally;
using testing::reportOf;

using testing::ScopedFakeSystemCalls;
using testing::TempFolder;

// A name as the console delivers it: padded with blanks to a whole line.
std::string answerOf(const std::string& name) {
  std::string answer = name;
  answer.resize(LINE_WIDTH, ' ');
  return answer;
}

// This process's descriptor open on the file `path` names, or -1. Lists the
// descriptors in /proc/self/fd, or /dev/fd where there is no /proc, and
// compares each one's file with the path's.
int descriptorOf(const std::string& path) {
  struct stat named;
  if (::stat(path.c_str(), &named) != 0) return -1;
  const char* listing =
      std::filesystem::exists("/proc/self/fd") ? "/proc/self/fd" : "/dev/fd";
  for (const auto& entry : std::filesystem::directory_iterator(listing)) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat open;
    if (::fstat(fd, &open) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino) {
      return fd;
    }
  }
  return -1;
}

// The file-creation mask, set for one test.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The working directory, changed for one test.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& path)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(old_); }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path old_;
};

struct PathCase {
  const char* name;
  std::string bytes;
  std::string path;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase PATH_CASES[] = {
    {"TrailingBlanksRemoved", "a.csv   ", "a.csv"},
    {"LeadingBlanksKept", "  a.csv  ", "  a.csv"},
    {"InnerBlanksKept", "my data.csv ", "my data.csv"},
    {"TrailingTabKept", "a.csv\t  ", "a.csv\t"},
    {"CutAtANul", std::string("ab\0cd", 5), "ab"},
    {"CutAtANulBeforeBlanks", std::string("ab\0   ", 6), "ab"},
    {"NulFirst", std::string("\0abc", 4), ""},
    {"AllBlank", std::string(80, ' '), ""},
    {"Empty", "", ""},
    {"WholeLine", std::string(80, 'x'), std::string(80, 'x')},
    {"LongestResultName", std::string(90, 'r'), std::string(90, 'r')},
    {"BytesUnconverted", "\xE3\x81\x82\xFF.csv", "\xE3\x81\x82\xFF.csv"},
};

class PathOfName : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathOfName, KeepsTheBytesOfTheName) {
  const PathCase& c = GetParam();
  const Path path(c.bytes);
  EXPECT_EQ(std::string(path.view()), c.path);
  EXPECT_EQ(std::string(path.c_str()), c.path) << "a terminated copy";
}

INSTANTIATE_TEST_SUITE_P(Cases, PathOfName, ::testing::ValuesIn(PATH_CASES),
                         [](const auto& info) { return info.param.name; });

constexpr const char* DATA_FILE_A = "data file A";
constexpr const char* RESULT_FILE = "the result file";

// A temporary folder and the two channels, closed at the end of each test.
class FilesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    closeChannel(data);
    closeChannel(result);
  }
  std::string pathOf(const std::string& name) const {
    return folder.pathOf(name);
  }
  void openData(const std::string& name) {
    openDataFile(data, answerOf(pathOf(name)), DATA_FILE_A);
  }
  void openResult(const std::string& name) {
    openResultFile(result, pathOf(name), RESULT_FILE);
  }
  void writeLine(const std::string& line) { result.takePiece(line, true); }
  // A line built in the channel's own buffer, as the rows of the result are.
  void buildLine(const std::string& line) {
    const std::span<char> room = result.lineRoom(line.size() + 10);
    std::memcpy(room.data(), line.data(), line.size());
    result.lineDone(line.size());
  }
  std::string openingReport(const std::string& subject, const std::string& name,
                            const std::string& reason) const {
    return reportOf(testing::placeOf(subject, testing::OPENING),
                    "Cannot open file '" + pathOf(name) + "': " + reason);
  }
  std::string resultReport(std::string_view action, const std::string& name,
                           const std::string& message) const {
    return reportOf(testing::placeOf(RESULT_FILE, action, pathOf(name)),
                    message);
  }
  off_t sizeOf(const std::string& name) const {
    struct stat status;
    return ::stat(pathOf(name).c_str(), &status) == 0 ? status.st_size : -1;
  }

  TempFolder folder;
  DataFile data;
  ResultFile result;
};

// --- Data files -----------------------------------------------------------

using DataFileOpening = FilesTest;

TEST_F(DataFileOpening, AMissingFileEndsTheRun) {
  EXPECT_EXIT(
      openData("missing.csv"), ::testing::ExitedWithCode(2),
      openingReport(DATA_FILE_A, "missing.csv", "No such file or directory"));
}

TEST_F(DataFileOpening, AnEmptyNameEndsTheRun) {
  EXPECT_EXIT(openDataFile(data, std::string(80, ' '), DATA_FILE_A),
              ::testing::ExitedWithCode(2),
              reportOf(testing::placeOf(DATA_FILE_A, testing::OPENING),
                       "Cannot open file '': No such file or directory"));
}

TEST_F(DataFileOpening, ADirectoryEndsTheRun) {
  ASSERT_EQ(::mkdir(pathOf("folder.csv").c_str(), 0755), 0);
  EXPECT_EXIT(openData("folder.csv"), ::testing::ExitedWithCode(2),
              openingReport(DATA_FILE_A, "folder.csv", "Is a directory"));
}

// The status of a file just opened cannot be learned: the opening fails
// with the system's reason, and the descriptor is not kept.
TEST_F(DataFileOpening, ARefusedStatusEndsTheRun) {
  folder.write("a.csv", "K1\n");
  ScopedFakeSystemCalls fake;
  fake.calls.onFstat = [](int) -> std::optional<int> {
    errno = EIO;
    return -1;
  };
  EXPECT_EXIT(openData("a.csv"), ::testing::ExitedWithCode(2),
              openingReport(DATA_FILE_A, "a.csv", "Input/output error"));
}

TEST_F(DataFileOpening, OpensForReadingOnlyAndKeepsTheDescriptorToItself) {
  folder.write("a.csv", "k1,v\n");
  ScopedFakeSystemCalls fake;
  std::vector<OpenMode> modes;
  fake.calls.onOpen = [&](const char*, OpenMode given) -> std::optional<int> {
    modes.push_back(given);
    return std::nullopt;
  };
  openData("a.csv");
  EXPECT_EQ(modes, std::vector<OpenMode>{OpenMode::Read})
      << "read only: never created, never cut";
  const int fd = descriptorOf(pathOf("a.csv"));
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  closeChannel(data);
  EXPECT_EQ(descriptorOf(pathOf("a.csv")), -1) << "closing releases the file";
  EXPECT_EQ(folder.read("a.csv"), "k1,v\n");
}

// The path is taken relative to the working directory, byte for byte.
TEST_F(DataFileOpening, ANameKeepsLeadingBlanksAndATrailingTab) {
  folder.write("a.csv", "plain\n");
  folder.write("  a.csv", "blanks\n");
  folder.write("a.csv\t", "tab\n");
  const ScopedWorkingDirectory inFolder(folder.path());
  for (const auto& [name, content] :
       {std::pair{"a.csv", "plain"}, std::pair{"  a.csv", "blanks"},
        std::pair{"a.csv\t", "tab"}}) {
    SCOPED_TRACE(name);
    openDataFile(data, answerOf(name), DATA_FILE_A);
    EXPECT_EQ(data.path(), name);
    LineBuffer line;
    ASSERT_EQ(data.reader().readLine(line).status, ReadStatus::Line);
    EXPECT_EQ(std::string(line.data(), line.size()), answerOf(content));
    closeChannel(data);
  }
}

// --- Result file: opening -------------------------------------------------

using ResultFileOpening = FilesTest;

TEST_F(ResultFileOpening, CreatesAMissingFileUnderTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ::unlink(pathOf("out.csv").c_str());
    const ScopedUmask umask(mask);
    openResult("out.csv");
    struct stat status;
    ASSERT_EQ(::stat(pathOf("out.csv").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
    EXPECT_EQ(status.st_size, 0);
    const int fd = descriptorOf(pathOf("out.csv"));
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    closeChannel(result);
  }
}

TEST_F(ResultFileOpening, AnExistingFileStaysAsItWasUntilALineIsWritten) {
  folder.write("out.csv", "old content\n");
  openResult("out.csv");
  closeChannel(result);
  EXPECT_EQ(folder.read("out.csv"), "old content\n");
}

// The system's answers to the successive attempts: an errno, or 0 to let the
// real call run.
void answerOpens(ScopedFakeSystemCalls& fake, std::vector<int> answers,
                 std::vector<OpenMode>* modes = nullptr) {
  fake.calls.onOpen = [answers, modes, attempt = std::size_t{0}](
                          const char*,
                          OpenMode given) mutable -> std::optional<int> {
    if (modes != nullptr) modes->push_back(given);
    const int answer = attempt < answers.size() ? answers[attempt] : 0;
    ++attempt;
    if (answer == 0) return std::nullopt;
    errno = answer;
    return -1;
  };
}

constexpr OpenMode READ_WRITE = OpenMode::ReadWriteCreate;
constexpr OpenMode READ_ONLY = OpenMode::Read;
constexpr OpenMode WRITE_ONLY = OpenMode::WriteCreate;
// A missing file is created exclusively, so that the run knows it made it.
constexpr OpenMode CREATE_READ_WRITE = OpenMode::ReadWriteCreateNew;
constexpr OpenMode CREATE_WRITE_ONLY = OpenMode::WriteCreateNew;

struct GrantCase {
  const char* name;
  bool fileExists;
  std::vector<int> answers;
  std::vector<OpenMode> modes;  // of the attempts, in order
  bool writable;                // else granted reading only
};

void PrintTo(const GrantCase& c, std::ostream* os) { *os << c.name; }

const GrantCase GRANT_CASES[] = {
    {"ReadWrite", false, {}, {CREATE_READ_WRITE}, true},
    {"ReadWriteExisting", true, {}, {READ_WRITE}, true},
    {"EaccesThenReadOnly", true, {EACCES}, {READ_WRITE, READ_ONLY}, false},
    {"EpermThenReadOnly", true, {EPERM}, {READ_WRITE, READ_ONLY}, false},
    {"ErofsThenReadOnly", true, {EROFS}, {READ_WRITE, READ_ONLY}, false},
    {"EaccesTwiceThenWriteOnly",
     true,
     {EACCES, EACCES},
     {READ_WRITE, READ_ONLY, WRITE_ONLY},
     true},
    {"EpermOnReadOnlyThenWriteOnly",
     true,
     {EACCES, EPERM},
     {READ_WRITE, READ_ONLY, WRITE_ONLY},
     true},
    // The read-only try does not create the file; the write-only try does.
    {"MissingOnReadOnlyThenWriteOnly",
     false,
     {EACCES},
     {CREATE_READ_WRITE, READ_ONLY, CREATE_WRITE_ONLY},
     true},
};

class ResultFileGrant : public FilesTest,
                        public ::testing::WithParamInterface<GrantCase> {};

TEST_P(ResultFileGrant, TriesTheAccessesInOrder) {
  const GrantCase& c = GetParam();
  if (c.fileExists) folder.write("out.csv", "old\n");
  const ScopedUmask umask(022);
  std::vector<OpenMode> modes;
  {
    ScopedFakeSystemCalls fake;
    answerOpens(fake, c.answers, &modes);
    openResult("out.csv");
  }
  EXPECT_EQ(modes, c.modes);
  ASSERT_TRUE(folder.exists("out.csv"));
  struct stat status;
  ASSERT_EQ(::stat(pathOf("out.csv").c_str(), &status), 0);
  if (!c.fileExists) {
    EXPECT_EQ(status.st_mode & 07777, 0644) << "created under the umask";
  }

  if (c.writable) {
    writeLine("first\n");
    writeLine("second\n");
    closeChannel(result);
    EXPECT_EQ(folder.read("out.csv"), "first\nsecond\n");
  } else {
    EXPECT_EXIT(writeLine("first\n"), ::testing::ExitedWithCode(2),
                resultReport(testing::WRITING, "out.csv",
                             "Cannot write to file opened for READ"));
    EXPECT_EXIT(buildLine("first\n"), ::testing::ExitedWithCode(2),
                resultReport(testing::WRITING, "out.csv",
                             "Cannot write to file opened for READ"));
    closeChannel(result);
    EXPECT_EQ(folder.read("out.csv"), "old\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultFileGrant,
                         ::testing::ValuesIn(GRANT_CASES),
                         [](const auto& info) { return info.param.name; });

// Each refusal is followed by answers that would tell in the report if a
// further attempt were made.
struct RefusalCase {
  const char* name;
  std::vector<int> answers;
  const char* reason;  // of the last attempt
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase REFUSAL_CASES[] = {
    {"OtherReasonAtTheFirstTry",
     {ENOSPC, EXDEV, EXDEV},
     "No space left on device"},
    {"NotFoundAtTheFirstTry",
     {ENOENT, EXDEV, EXDEV},
     "No such file or directory"},
    {"OtherReasonAtTheReadOnlyTry", {EACCES, EIO, EXDEV}, "Input/output error"},
    {"ReadOnlyFileSystemAtTheReadOnlyTry",
     {EROFS, EROFS, EXDEV},
     "Read-only file system"},
    {"WriteOnlyTryRefused", {EACCES, EACCES, EACCES}, "Permission denied"},
    {"WriteOnlyTryRefusedOtherwise",
     {EPERM, ENOENT, ENOSPC},
     "No space left on device"},
};

class ResultFileRefusal : public FilesTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ResultFileRefusal, EndsTheRunWithTheLastReason) {
  const RefusalCase& c = GetParam();
  EXPECT_EXIT(
      {
        ScopedFakeSystemCalls fake;
        answerOpens(fake, c.answers);
        openResult("out.csv");
      },
      ::testing::ExitedWithCode(2),
      openingReport(RESULT_FILE, "out.csv", c.reason));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultFileRefusal,
                         ::testing::ValuesIn(REFUSAL_CASES),
                         [](const auto& info) { return info.param.name; });

// --- One file on both channels --------------------------------------------

using SameFileOnBothChannels = FilesTest;

TEST_F(SameFileOnBothChannels, TheResultCannotBeTheOpenDataFile) {
  folder.write("b.csv", "k,v\n");
  ASSERT_EQ(::symlink("b.csv", pathOf("link.csv").c_str()), 0);
  ASSERT_EQ(::link(pathOf("b.csv").c_str(), pathOf("hard.csv").c_str()), 0);
  ASSERT_EQ(::mkdir(pathOf("sub").c_str(), 0755), 0);
  openData("b.csv");
  for (const char* name : {"b.csv", "sub/../b.csv", "link.csv", "hard.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(openResult(name), ::testing::ExitedWithCode(2),
                reportOf(testing::placeOf(RESULT_FILE, testing::OPENING),
                         "File already opened in another unit"));
  }
  EXPECT_EQ(folder.read("b.csv"), "k,v\n");
}

TEST_F(SameFileOnBothChannels, ADataFileCannotBeTheOpenResultFile) {
  openResult("out.csv");
  // Not empty, so that the end of each refused run keeps the file.
  writeLine("first\n");
  ASSERT_EQ(::symlink("out.csv", pathOf("link.csv").c_str()), 0);
  for (const char* name : {"out.csv", "link.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(openData(name), ::testing::ExitedWithCode(2),
                reportOf(testing::placeOf(DATA_FILE_A, testing::OPENING),
                         "File already opened in another unit"));
  }
}

TEST_F(SameFileOnBothChannels, FilesOfTheSameNameElsewhereAreDifferent) {
  ASSERT_EQ(::mkdir(pathOf("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(pathOf("b").c_str(), 0755), 0);
  folder.write("a/x.csv", "k,v\n");
  folder.write("b/x.csv", "old\n");
  openData("a/x.csv");
  openResult("b/x.csv");
  EXPECT_TRUE(result.isOpen());
}

TEST_F(SameFileOnBothChannels, ADataFileMayBeOpenedAgainOnceClosed) {
  folder.write("b.csv", "k,v\n");
  openData("b.csv");
  closeChannel(data);
  openResult("b.csv");
  EXPECT_TRUE(result.isOpen());
}

// --- Result file: replacing old content -----------------------------------

using ResultFileReplacement = FilesTest;

// Enough lines to make the buffer write out more than once.
std::vector<std::string> manyLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back(" row " + std::to_string(i) + "," + std::string(40, 'v') +
                    "\n");
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line;
  return all;
}

TEST_F(ResultFileReplacement, CutsAnOldFileRightAfterTheFirstLine) {
  folder.write("out.csv", std::string(20000, 'o'));
  ScopedFakeSystemCalls fake;
  std::vector<std::int64_t> cuts;
  fake.calls.onFtruncate = [&](int, std::int64_t length) -> std::optional<int> {
    cuts.push_back(length);
    return std::nullopt;
  };
  openResult("out.csv");
  result.takePiece(" first", false);
  EXPECT_EQ(sizeOf("out.csv"), 20000) << "no cut before the line is complete";
  result.takePiece(" line\n", true);
  EXPECT_EQ(folder.read("out.csv"), " first line\n");
  const std::vector<std::string> lines = manyLines();
  for (const std::string& line : lines) writeLine(line);
  closeChannel(result);
  EXPECT_EQ(folder.read("out.csv"), " first line\n" + joined(lines));
  EXPECT_EQ(cuts, std::vector<off_t>{12}) << "one cut, after the first line";
}

// Rows built in the buffer count as lines: the first one is written out
// alone and the old file cut after it; the later ones go out in pieces of
// 64 KiB.
TEST_F(ResultFileReplacement, LinesBuiltInTheBufferAreWrittenOutAlike) {
  folder.write("out.csv", std::string(20000, 'o'));
  ScopedFakeSystemCalls fake;
  std::vector<off_t> cuts;
  fake.calls.onFtruncate = [&](int, off_t length) -> std::optional<int> {
    cuts.push_back(length);
    return std::nullopt;
  };
  openResult("out.csv");
  const int fd = descriptorOf(pathOf("out.csv"));
  std::vector<std::size_t> writes;
  fake.calls.onWrite = [&](int to, const void*,
                           size_t count) -> std::optional<ssize_t> {
    if (to == fd) writes.push_back(count);
    return std::nullopt;
  };
  buildLine("K1,first,\n");
  EXPECT_EQ(folder.read("out.csv"), "K1,first,\n");
  const std::vector<std::string> lines = manyLines();
  for (const std::string& line : lines) buildLine(line);
  closeChannel(result);
  EXPECT_EQ(folder.read("out.csv"), "K1,first,\n" + joined(lines));
  EXPECT_EQ(cuts, std::vector<off_t>{10});
  ASSERT_GT(writes.size(), 2U);
  EXPECT_EQ(writes[0], 10U) << "the first line alone";
  for (std::size_t i = 1; i + 1 < writes.size(); ++i) {
    EXPECT_GT(writes[i], ResultBuffer::CAPACITY - 100) << "write " << i;
  }
}

TEST_F(ResultFileReplacement, AFileEmptyAtOpeningIsNeverCut) {
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing empty file" : "new file");
    ::unlink(pathOf("out.csv").c_str());
    if (exists) folder.write("out.csv", "");
    ScopedFakeSystemCalls fake;
    int cuts = 0;
    fake.calls.onFtruncate = [&](int, std::int64_t) -> std::optional<int> {
      ++cuts;
      return std::nullopt;
    };
    openResult("out.csv");
    const std::vector<std::string> lines = manyLines();
    for (const std::string& line : lines) writeLine(line);
    closeChannel(result);
    EXPECT_EQ(folder.read("out.csv"), joined(lines));
    EXPECT_EQ(cuts, 0);
  }
}

TEST_F(ResultFileReplacement, ARefusedCutEndsTheRun) {
  folder.write("out.csv", "old content, longer than the first line\n");
  openResult("out.csv");
  EXPECT_EXIT(
      {
        ScopedFakeSystemCalls fake;
        fake.calls.onFtruncate = [](int, std::int64_t) -> std::optional<int> {
          errno = EPERM;
          return -1;
        };
        writeLine("first\n");
      },
      ::testing::ExitedWithCode(2),
      resultReport(testing::CUTTING, "out.csv", "Operation not permitted"));
}

// --- Result file: writing and closing -------------------------------------

using ResultFileWriting = FilesTest;

// Writes to the result file's descriptor are refused from the `refused`-th
// one on.
void refuseWrites(ScopedFakeSystemCalls& fake, int fd, int refused, int error) {
  fake.calls.onWrite = [fd, refused, error, writes = 0](
                           int to, const void*,
                           size_t) mutable -> std::optional<ssize_t> {
    if (to != fd || ++writes < refused) return std::nullopt;
    errno = error;
    return -1;
  };
}

TEST_F(ResultFileWriting, ARefusedWriteEndsTheRun) {
  struct Case {
    const char* when;
    int refusedWrite;
  };
  for (const Case& c :
       {Case{"at the first line", 1}, Case{"at the closing flush", 2}}) {
    SCOPED_TRACE(c.when);
    openResult("out.csv");
    const int fd = descriptorOf(pathOf("out.csv"));
    ASSERT_GE(fd, 0);
    EXPECT_EXIT(
        {
          ScopedFakeSystemCalls fake;
          refuseWrites(fake, fd, c.refusedWrite, ENOSPC);
          writeLine("first\n");
          writeLine("second\n");
          closeChannel(result);
        },
        ::testing::ExitedWithCode(2),
        resultReport(testing::WRITING, "out.csv", "No space left on device"));
    closeChannel(result);
  }
}

TEST_F(ResultFileWriting, PartialAndInterruptedWritesAreRepeated) {
  openResult("out.csv");
  const int fd = descriptorOf(pathOf("out.csv"));
  ASSERT_GE(fd, 0);
  ScopedFakeSystemCalls fake;
  int writes = 0;
  fake.calls.onWrite = [&](int to, const void* bytes,
                           size_t count) -> std::optional<ssize_t> {
    if (to != fd) return std::nullopt;
    if (++writes % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(to, bytes, std::min<size_t>(count, 1000));
  };
  const std::vector<std::string> lines = manyLines();
  for (const std::string& line : lines) writeLine(line);
  closeChannel(result);
  EXPECT_EQ(folder.read("out.csv"), joined(lines));
  EXPECT_GT(writes, 20);
}

TEST_F(ResultFileWriting, ARefusedCloseEndsTheRun) {
  openResult("out.csv");
  const int fd = descriptorOf(pathOf("out.csv"));
  ASSERT_GE(fd, 0);
  EXPECT_EXIT(
      {
        ScopedFakeSystemCalls fake;
        fake.calls.onClose = [fd](int which) -> std::optional<int> {
          if (which != fd) return std::nullopt;
          errno = EIO;
          return -1;
        };
        writeLine("first\n");
        closeChannel(result);
      },
      ::testing::ExitedWithCode(2),
      resultReport(testing::CLOSING, "out.csv", "Input/output error"));
}

// Linux releases the descriptor even when close reports EINTR.
TEST_F(ResultFileWriting, AnInterruptedCloseIsNoFailure) {
  openResult("out.csv");
  const int fd = descriptorOf(pathOf("out.csv"));
  ASSERT_GE(fd, 0);
  ScopedFakeSystemCalls fake;
  fake.calls.onClose = [fd](int which) -> std::optional<int> {
    if (which != fd) return std::nullopt;
    ::close(which);
    errno = EINTR;
    return -1;
  };
  writeLine("first\n");
  writeLine("second\n");
  closeChannel(result);
  EXPECT_FALSE(result.isOpen());
  EXPECT_EQ(folder.read("out.csv"), "first\nsecond\n");
}

TEST_F(ResultFileWriting, AFullDeviceEndsTheRunAtTheFirstLine) {
  ASSERT_EQ(::symlink("/dev/full", pathOf("out.csv").c_str()), 0);
  openResult("out.csv");
  EXPECT_EXIT(
      writeLine("first\n"), ::testing::ExitedWithCode(2),
      resultReport(testing::WRITING, "out.csv", "No space left on device"));
}

// --- The end of the process -----------------------------------------------

struct EndCase {
  const char* name;
  void (*end)();
  int status;
  const char* errors;  // pattern for standard error
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase END_CASES[] = {
    {"StopRun", [] { stopRun(); }, 1, "^$"},
    {"EndRun", [] { endRun(EXIT_NORMAL); }, 0, "^$"},
    {"FailRun",
     [] {
       failRun("some failure", {"data file B", "を読めませんでした"});
     },
     2,
     "^korven: data file Bを読めませんでした\nkorven: error: some "
     "failure\n"},
};

class RunEndClosing : public FilesTest,
                      public ::testing::WithParamInterface<EndCase> {};

// Every way out of the process writes out what the result file holds in its
// buffer and closes it, with the data file still open beside it.
TEST_P(RunEndClosing, WritesOutTheOpenResultFile) {
  const EndCase& c = GetParam();
  folder.write("b.csv", "k,v\n");
  folder.write("out.csv", std::string(1000, 'o'));
  EXPECT_EXIT(
      {
        openData("b.csv");
        openResult("out.csv");
        writeLine("first\n");
        writeLine("second\n");
        result.takePiece("third\n", true);
        c.end();
      },
      ::testing::ExitedWithCode(c.status), c.errors);
  EXPECT_EQ(folder.read("out.csv"), "first\nsecond\nthird\n");
  EXPECT_EQ(folder.read("b.csv"), "k,v\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, RunEndClosing, ::testing::ValuesIn(END_CASES),
                         [](const auto& info) { return info.param.name; });

// Before the first line an old file is left exactly as it was, also when the
// run stops.
TEST_F(ResultFileReplacement, AStopBeforeTheFirstLineLeavesTheOldFile) {
  folder.write("out.csv", "old content\n");
  EXPECT_EXIT(
      {
        openResult("out.csv");
        stopRun();
      },
      ::testing::ExitedWithCode(1), "^$");
  EXPECT_EQ(folder.read("out.csv"), "old content\n");
}

// --- Guards of the result file ---------------------------------------------

TEST_F(ResultFileOpening, DataFileAIsRefusedAfterItWasClosed) {
  folder.write("a.csv", "K1\n");
  ASSERT_EQ(::symlink("a.csv", pathOf("link.csv").c_str()), 0);
  openData("a.csv");
  const FileIdentity dataFileA = data.identity();
  closeChannel(data);
  for (const char* name : {"a.csv", "link.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(
        openResultFile(result, pathOf(name), RESULT_FILE, dataFileA),
        ::testing::ExitedWithCode(2),
        reportOf(testing::placeOf(RESULT_FILE, testing::OPENING),
                 "The result file is data file A, which is never overwritten"));
  }
  EXPECT_EQ(folder.read("a.csv"), "K1\n");
}

// A file system without locks is no reason to refuse the run; only a lock
// that another process holds is.
TEST_F(ResultFileOpening, OnlyALockHeldElsewhereIsRefused) {
  for (const int error : {ENOLCK, EINVAL, EWOULDBLOCK}) {
    SCOPED_TRACE(std::strerror(error));
    folder.write("out.csv", "old\n");
    const auto open = [&] {
      ScopedFakeSystemCalls fake;
      fake.calls.onLockExclusive = [error](int) -> std::optional<int> {
        errno = error;
        return -1;
      };
      openResult("out.csv");
    };
    if (error == EWOULDBLOCK) {
      EXPECT_EXIT(open(), ::testing::ExitedWithCode(2),
                  openingReport(RESULT_FILE, "out.csv",
                                "Another run is writing this file"));
    } else {
      open();
      EXPECT_TRUE(result.isOpen());
      closeChannel(result);
    }
    EXPECT_EQ(folder.read("out.csv"), "old\n");
  }
}

// A file this run created is removed when the run ends before anything was
// written to it, however it ends; one that was there before never is.
TEST_F(ResultFileOpening, ACreatedFileLeftEmptyIsRemoved) {
  struct Case {
    const char* name;
    bool existed;
    void (*end)();
  };
  for (const Case& c :
       {Case{"stop", false, [] { stopRun(); }},
        Case{"failure", false,
             [] {
               failRun("some failure", {"x", "y"});
             }},
        Case{"stop of an old empty file", true, [] { stopRun(); }}}) {
    SCOPED_TRACE(c.name);
    if (c.existed) folder.write("out.csv", "");
    EXPECT_EXIT(
        {
          openResult("out.csv");
          c.end();
        },
        ::testing::ExitedWithCode(c.name[0] == 'f' ? 2 : 1), "");
    EXPECT_EQ(folder.exists("out.csv"), c.existed);
  }
}

TEST_F(ResultFileOpening, ACreatedFileWhoseFirstWriteFailsIsRemoved) {
  EXPECT_EXIT(
      {
        openResult("out.csv");
        const int fd = descriptorOf(pathOf("out.csv"));
        ScopedFakeSystemCalls fake;
        fake.calls.onWrite = [fd](int which, const void*,
                                  size_t) -> std::optional<ssize_t> {
          if (which != fd) return std::nullopt;
          errno = ENOSPC;
          return -1;
        };
        writeLine("first\n");
      },
      ::testing::ExitedWithCode(2), "No space left on device");
  EXPECT_FALSE(folder.exists("out.csv"));
}

TEST_F(ResultFileOpening, AWrittenFileOrARefusedRemovalStays) {
  openResult("written.csv");
  writeLine("first\n");
  closeChannel(result);
  EXPECT_EQ(folder.read("written.csv"), "first\n");

  ScopedFakeSystemCalls fake;
  int asked = 0;
  fake.calls.onUnlink = [&](const char*) -> std::optional<int> {
    ++asked;
    errno = EACCES;
    return -1;
  };
  openResult("empty.csv");
  closeChannel(result);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(folder.exists("empty.csv"));
}

// --- Standard descriptors ---------------------------------------------------

TEST(StandardStreams, AClosedOneIsOpenedOnDevNull) {
  EXPECT_EXIT(
      {
        ::close(STDIN_FILENO);
        openMissingStandardStreams();
        struct stat in;
        struct stat null;
        if (::fstat(STDIN_FILENO, &in) != 0 ||
            ::stat("/dev/null", &null) != 0 || in.st_rdev != null.st_rdev) {
          _exit(3);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StandardStreams, DevNullThatCannotBeOpenedEndsTheRun) {
  EXPECT_EXIT(
      {
        ScopedFakeSystemCalls fake;
        fake.calls.onCheckDescriptor = [](int fd) -> std::optional<int> {
          if (fd != STDIN_FILENO) return std::nullopt;
          errno = EBADF;
          return -1;
        };
        fake.calls.onOpen = [](const char*, OpenMode) -> std::optional<int> {
          errno = EMFILE;
          return -1;
        };
        openMissingStandardStreams();
      },
      ::testing::ExitedWithCode(2),
      reportOf(testing::placeOf("閉じていた標準入出力の代わりの /dev/null",
                                testing::OPENING),
               "Too many open files"));
}

// --- The failure report on a terminal ---------------------------------------

// On the terminal that also shows console output, a report after an open
// prompt line begins on a line of its own; elsewhere it begins at once.
TEST(FailureReport, BeginsOnANewLineAfterAPromptOnTheSameTerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "no terminal");
    EXPECT_EXIT(
        {
          ScopedFakeSystemCalls fake;
          fake.calls.onIsTerminal = [terminal](int) -> std::optional<int> {
            return terminal ? 1 : 0;
          };
          // Standard output and error on one file, as on one terminal.
          if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) _exit(3);
          consoleOutput().takePiece(" データＡ > ", false);
          failRun("some failure", {"x", "y"});
        },
        ::testing::ExitedWithCode(2),
        terminal ? "^ データＡ > \nkorven: xy\n" : "^ データＡ > korven: xy\n");
  }
}

}  // namespace
TEST_F(ResultFileOpening, ARefusedStatusEndsTheRun) {
  ScopedFakeSystemCalls fake;
  fake.calls.onFstat = [](int) -> std::optional<int> {
    errno = EIO;
    return -1;
  };
  EXPECT_EXIT(openResult("b.KORVEN.csv"), ::testing::ExitedWithCode(2),
              openingReport(RESULT_FILE, "b.KORVEN.csv", "Input/output error"));
}

// The check for one file on two channels asks for the status of the path
// being opened; when the system cannot give it, the path names no file
// that could be open, and the opening goes on.
TEST_F(SameFileOnBothChannels, ARefusedPathStatusIsNoConflict) {
  folder.write("a.csv", "K1\n");
  openData("a.csv");
  ScopedFakeSystemCalls fake;
  int asked = 0;
  fake.calls.onStat = [&](const char*) -> std::optional<int> {
    ++asked;
    errno = EIO;
    return -1;
  };
  openResult("b.KORVEN.csv");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(result.isOpen());
}

}  // namespace korven
