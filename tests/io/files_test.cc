#include "io/files.h"
#include "dataset/limits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/console_output.h"
#include "support/expected_texts.h"
#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven {
namespace {

using testing::closeDescriptor;
using testing::descriptorOf;
using testing::hasFileModes;
using testing::hasSymbolicLinks;
using testing::identityOfPath;
using testing::isInheritable;
using testing::makeHardLink;
using testing::makeSymbolicLink;
using testing::ScopedFakeSystemCalls;
using testing::systemText;
using testing::TempFolder;

// A name as the console delivers it: padded with blanks to a whole line.
std::string answerOf(const std::string& name) {
  std::string answer = name;
  answer.resize(LINE_WIDTH, ' ');
  return answer;
}

// This process's descriptor open on the file `path` names, or -1.
int descriptorOf(const std::string& path) {
  const FileIdentity file = identityOfPath(path);
  return file == FileIdentity{} ? -1 : descriptorOf(file);
}

// The file-creation mask, set for one test where there is one.
class ScopedUmask {
 public:
  explicit ScopedUmask(int mask)
      : old_(hasFileModes() ? testing::setUmask(mask) : 0) {}
  ~ScopedUmask() {
    if (hasFileModes()) testing::setUmask(old_);
  }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  int old_;
};

// Removes whatever has the name `path`, as unlink(2) does.
void removeName(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Gives the file `from` the name `to`, replacing what has it.
bool renameFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  return !error;
}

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
  // Each channel is guarded against the file open on the other, as in a
  // run.
  std::optional<Failure> openData(const std::string& name) {
    return openDataFile(data, answerOf(pathOf(name)), &result);
  }
  std::optional<Failure> openResult(const std::string& name) {
    return openResultFile(result, pathOf(name), {.openData = &data});
  }
  void writeLine(const std::string& line) { result.takePiece(line, true); }
  // Checks that `failure` is there, of `step` and `why`, on the file
  // `name` in the folder, and, for the system's refusal, of `reason`.
  void expectFailure(const std::optional<Failure>& failure, Failure::Step step,
                     Failure::Why why, const std::string& name,
                     const std::string& reason = {}) const {
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, step);
    EXPECT_EQ(failure->why, why);
    EXPECT_EQ(failure->file, pathOf(name));
    if (why == Failure::Why::System) {
      EXPECT_EQ(describeError(failure->error), reason);
    }
  }
  // An opening refused by the system with `reason`.
  void expectRefused(const std::optional<Failure>& failure,
                     const std::string& name, const std::string& reason) const {
    expectFailure(failure, Failure::Step::Opening, Failure::Why::System, name,
                  reason);
  }
  std::int64_t sizeOf(const std::string& name) const {
    std::error_code error;
    const auto size = std::filesystem::file_size(pathOf(name), error);
    return error ? -1 : static_cast<std::int64_t>(size);
  }

  TempFolder folder;
  DataFile data;
  ResultFile result;
};

// --- Data files -----------------------------------------------------------

using DataFileOpening = FilesTest;

TEST_F(DataFileOpening, AMissingFileIsRefused) {
  expectRefused(openData("missing.csv"), "missing.csv", systemText(ENOENT));
  EXPECT_FALSE(data.isOpen());
}

TEST_F(DataFileOpening, AnEmptyNameIsRefused) {
  const auto failure = openDataFile(data, std::string(80, ' '));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->file, "");
  EXPECT_EQ(describeError(failure->error), systemText(ENOENT));
}

TEST_F(DataFileOpening, ADirectoryIsRefused) {
  folder.makeFolders("folder.csv");
  expectRefused(openData("folder.csv"), "folder.csv", systemText(EISDIR));
}

// The status of a file just opened cannot be learned: the opening fails
// with the system's reason, and the descriptor is not kept.
TEST_F(DataFileOpening, ARefusedStatusIsRefused) {
  folder.write("a.csv", "K1\n");
  ScopedFakeSystemCalls fake;
  fake.calls.onFstat = [](int) -> std::optional<int> {
    errno = EIO;
    return -1;
  };
  expectRefused(openData("a.csv"), "a.csv", systemText(EIO));
  EXPECT_EQ(descriptorOf(pathOf("a.csv")), -1) << "the descriptor is closed";
}

TEST_F(DataFileOpening, OpensForReadingOnlyAndKeepsTheDescriptorToItself) {
  folder.write("a.csv", "k1,v\n");
  ScopedFakeSystemCalls fake;
  std::vector<OpenMode> modes;
  fake.calls.onOpen = [&](const char*, OpenMode given) -> std::optional<int> {
    modes.push_back(given);
    return std::nullopt;
  };
  ASSERT_FALSE(openData("a.csv"));
  EXPECT_EQ(modes, std::vector<OpenMode>{OpenMode::Read})
      << "read only: never created, never cut";
  const int fd = descriptorOf(pathOf("a.csv"));
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(isInheritable(fd));

  closeChannel(data);
  EXPECT_EQ(descriptorOf(pathOf("a.csv")), -1) << "closing releases the file";
  EXPECT_EQ(folder.read("a.csv"), "k1,v\n");
}

// The path is taken relative to the working directory, byte for byte.
TEST_F(DataFileOpening, ANameKeepsLeadingBlanksAndATrailingTab) {
  const bool tabs = testing::hasControlCharactersInNames();
  std::vector<std::pair<std::string, std::string>> files = {
      {"a.csv", "plain"}, {"  a.csv", "blanks"}};
  if (tabs) files.emplace_back("a.csv\t", "tab");
  for (const auto& [name, content] : files) folder.write(name, content + "\n");
  const ScopedWorkingDirectory inFolder(folder.path());
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(openDataFile(data, answerOf(name)));
    EXPECT_EQ(data.path(), name);
    LineBuffer line;
    ASSERT_EQ(data.reader().readLine(line).status, ReadStatus::Line);
    EXPECT_EQ(std::string(line.data(), line.size()), answerOf(content));
    closeChannel(data);
  }
  if (!tabs) GTEST_SKIP() << "no tab in a file's name here; blanks checked";
}

// --- Result file: opening -------------------------------------------------

using ResultFileOpening = FilesTest;

// A system that cannot make a file without a name, as some file systems.
void withoutUnnamedFiles(ScopedFakeSystemCalls& fake) {
  fake.calls.onOpenUnnamed = [](const char*) -> std::optional<int> {
    errno = EOPNOTSUPP;
    return -1;
  };
}

// Where the system lacks what a part of a case needs, the rest is checked
// all the same before the case skips.
constexpr const char* NO_MODES =
    "no permission bits or umask here; all else checked";
constexpr const char* NO_SYMBOLIC_LINKS =
    "no symbolic links without privilege here; all else checked";

// A missing file is made under the umask, and has its name from the
// moment its first line is written: a run that ends before leaves nothing.
TEST_F(ResultFileOpening, CreatesAMissingFileUnderTheUmaskAtItsFirstLine) {
  for (const bool unnamedFirst : {true, false}) {
    for (const int mask : {022, 027, 0}) {
      SCOPED_TRACE("umask " + std::to_string(mask) +
                   (unnamedFirst ? "" : ", made under its name at once"));
      removeName(pathOf("out.csv"));
      const ScopedUmask umask(mask);
      ScopedFakeSystemCalls fake;
      if (!unnamedFirst) withoutUnnamedFiles(fake);
      openResult("out.csv");
      EXPECT_EQ(folder.exists("out.csv"), !unnamedFirst);
      const int fd = descriptorOf(result.identity());
      ASSERT_GE(fd, 0);
      EXPECT_FALSE(isInheritable(fd));
      writeLine("first\n");
      ASSERT_TRUE(folder.exists("out.csv"));
      if (hasFileModes()) {
        EXPECT_EQ(testing::fileModeOf(pathOf("out.csv")), 0666 & ~mask);
      }
      EXPECT_EQ(identityOfPath(pathOf("out.csv")), result.identity());
      closeChannel(result);
      EXPECT_EQ(folder.read("out.csv"), "first\n");
    }
  }
  if (!hasFileModes()) GTEST_SKIP() << NO_MODES;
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

constexpr OpenMode READ_WRITE = OpenMode::ReadWrite;
constexpr OpenMode READ_ONLY = OpenMode::Read;
constexpr OpenMode WRITE_ONLY = OpenMode::Write;
// Where no file can be made without a name, a missing one is created
// exclusively, so that the run knows it made it.
constexpr OpenMode CREATE_READ_WRITE = OpenMode::ReadWriteCreateNew;

struct GrantCase {
  const char* name;
  bool fileExists;
  std::vector<int> answers;
  std::vector<OpenMode> modes;  // of the attempts, in order
  bool writable;                // else granted reading only
  bool unnamedFiles = true;     // the system makes files without a name
};

void PrintTo(const GrantCase& c, std::ostream* os) { *os << c.name; }

const GrantCase GRANT_CASES[] = {
    {"NewFile", false, {}, {}, true},
    {"NewFileWhereNoneCanBeUnnamed",
     false,
     {},
     {CREATE_READ_WRITE},
     true,
     false},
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
    if (!c.unnamedFiles) withoutUnnamedFiles(fake);
    openResult("out.csv");
  }
  EXPECT_EQ(modes, c.modes);

  if (c.writable) {
    writeLine("first\n");
    writeLine("second\n");
    closeChannel(result);
    EXPECT_EQ(folder.read("out.csv"), "first\nsecond\n");
    if (!c.fileExists && hasFileModes()) {
      EXPECT_EQ(testing::fileModeOf(pathOf("out.csv")), 0644)
          << "created under the umask";
    }
    if (!c.fileExists && !hasFileModes()) GTEST_SKIP() << NO_MODES;
  } else {
    // At the first byte written; nothing written reaches the file.
    writeLine("first\n");
    expectFailure(result.failure(), Failure::Step::Writing,
                  Failure::Why::OpenedForReading, "out.csv");
    writeLine("second\n");
    EXPECT_FALSE(closeChannel(result)) << "no second failure";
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
  int error;  // of the last attempt
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase REFUSAL_CASES[] = {
    {"OtherReasonAtTheFirstTry", {ENOSPC, EXDEV, EXDEV}, ENOSPC},
    {"OtherReasonAtTheReadOnlyTry", {EACCES, EIO, EXDEV}, EIO},
    {"ReadOnlyFileSystemAtTheReadOnlyTry", {EROFS, EROFS, EXDEV}, EROFS},
    {"WriteOnlyTryRefused", {EACCES, EACCES, EACCES}, EACCES},
    {"WriteOnlyTryRefusedOtherwise", {EPERM, EPERM, ENOSPC}, ENOSPC},
};

class ResultFileRefusal : public FilesTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ResultFileRefusal, FailsWithTheLastReason) {
  const RefusalCase& c = GetParam();
  folder.write("out.csv", "old\n");
  {
    ScopedFakeSystemCalls fake;
    answerOpens(fake, c.answers);
    expectRefused(openResult("out.csv"), "out.csv", systemText(c.error));
  }
  EXPECT_FALSE(result.isOpen());
  EXPECT_EQ(folder.read("out.csv"), "old\n");
}

// A missing file that cannot be made is refused with the system's reason,
// whichever way it is made.
TEST_F(ResultFileOpening, ANewFileRefusedFailsWithItsReason) {
  struct Case {
    bool unnamed;
    int error;
  };
  for (const Case& c :
       {Case{true, EACCES}, Case{true, ENOENT}, Case{true, EROFS},
        Case{false, EACCES}, Case{false, ENOSPC}}) {
    SCOPED_TRACE((c.unnamed ? "unnamed: " : "named: ") + systemText(c.error));
    {
      ScopedFakeSystemCalls fake;
      if (c.unnamed) {
        fake.calls.onOpenUnnamed = [&](const char*) -> std::optional<int> {
          errno = c.error;
          return -1;
        };
      } else {
        withoutUnnamedFiles(fake);
        answerOpens(fake, {c.error});
      }
      expectRefused(openResult("out.csv"), "out.csv", systemText(c.error));
    }
    EXPECT_FALSE(folder.exists("out.csv"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultFileRefusal,
                         ::testing::ValuesIn(REFUSAL_CASES),
                         [](const auto& info) { return info.param.name; });

// --- One file on both channels --------------------------------------------

using SameFileOnBothChannels = FilesTest;

TEST_F(SameFileOnBothChannels, TheResultCannotBeTheOpenDataFile) {
  folder.write("b.csv", "k,v\n");
  std::vector<std::string> names = {"b.csv", "sub/../b.csv"};
  if (hasSymbolicLinks()) {
    ASSERT_TRUE(makeSymbolicLink("b.csv", pathOf("link.csv")));
    names.push_back("link.csv");
  }
  ASSERT_TRUE(makeHardLink(pathOf("b.csv"), pathOf("hard.csv")));
  names.push_back("hard.csv");
  folder.makeFolders("sub");
  ASSERT_FALSE(openData("b.csv"));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    expectFailure(openResult(name), Failure::Step::Opening,
                  Failure::Why::OpenOnTheOtherChannel, name);
  }
  EXPECT_EQ(folder.read("b.csv"), "k,v\n");
  if (!hasSymbolicLinks()) GTEST_SKIP() << NO_SYMBOLIC_LINKS;
}

TEST_F(SameFileOnBothChannels, ADataFileCannotBeTheOpenResultFile) {
  ASSERT_FALSE(openResult("out.csv"));
  writeLine("first\n");
  std::vector<std::string> names = {"out.csv"};
  if (hasSymbolicLinks()) {
    ASSERT_TRUE(makeSymbolicLink("out.csv", pathOf("link.csv")));
    names.push_back("link.csv");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    expectFailure(openData(name), Failure::Step::Opening,
                  Failure::Why::OpenOnTheOtherChannel, name);
  }
  if (!hasSymbolicLinks()) GTEST_SKIP() << NO_SYMBOLIC_LINKS;
}

TEST_F(SameFileOnBothChannels, FilesOfTheSameNameElsewhereAreDifferent) {
  folder.makeFolders("a");
  folder.makeFolders("b");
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
  EXPECT_EQ(cuts, std::vector<std::int64_t>{12})
      << "one cut, after the first line";
}

// Rows as the result file gets them, each a whole line: the first one is
// written out alone and the old file cut after it; the later ones go out in
// pieces of 64 KiB.
TEST_F(ResultFileReplacement, RowsGoOutTheFirstAloneThenIn64KiBPieces) {
  folder.write("out.csv", std::string(20000, 'o'));
  ScopedFakeSystemCalls fake;
  std::vector<std::int64_t> cuts;
  fake.calls.onFtruncate = [&](int, std::int64_t length) -> std::optional<int> {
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
  writeLine("K1,first,\n");
  EXPECT_EQ(folder.read("out.csv"), "K1,first,\n");
  const std::vector<std::string> lines = manyLines();
  for (const std::string& line : lines) writeLine(line);
  closeChannel(result);
  EXPECT_EQ(folder.read("out.csv"), "K1,first,\n" + joined(lines));
  EXPECT_EQ(cuts, std::vector<std::int64_t>{10});
  ASSERT_GT(writes.size(), 2U);
  EXPECT_EQ(writes[0], 10U) << "the first line alone";
  for (std::size_t i = 1; i + 1 < writes.size(); ++i) {
    EXPECT_GT(writes[i], ResultBuffer::CAPACITY - 100) << "write " << i;
  }
}

TEST_F(ResultFileReplacement, AFileEmptyAtOpeningIsNeverCut) {
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing empty file" : "new file");
    removeName(pathOf("out.csv"));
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

// A cut the system refuses fails the file; nothing more is written.
TEST_F(ResultFileReplacement, ARefusedCutFails) {
  folder.write("out.csv", "old content, longer than the first line\n");
  ASSERT_FALSE(openResult("out.csv"));
  ScopedFakeSystemCalls fake;
  fake.calls.onFtruncate = [](int, std::int64_t) -> std::optional<int> {
    errno = EPERM;
    return -1;
  };
  writeLine("first\n");
  writeLine("second\n");
  expectFailure(result.failure(), Failure::Step::Truncating,
                Failure::Why::System, "out.csv", systemText(EPERM));
  EXPECT_FALSE(closeChannel(result)) << "reported once";
  EXPECT_EQ(folder.read("out.csv"),
            "first\n" + std::string("old content, longer than the first "
                                    "line\n")
                            .substr(6))
      << "the old content after the first line is still there";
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

// A refused write fails the file: at the first line, or at the flush of
// the closing, which then gives the failure.
TEST_F(ResultFileWriting, ARefusedWriteFails) {
  struct Case {
    const char* when;
    int refusedWrite;
  };
  for (const Case& c :
       {Case{"at the first line", 1}, Case{"at the closing flush", 2}}) {
    SCOPED_TRACE(c.when);
    ASSERT_FALSE(openResult("out.csv"));
    const int fd = descriptorOf(result.identity());
    ASSERT_GE(fd, 0);
    ScopedFakeSystemCalls fake;
    refuseWrites(fake, fd, c.refusedWrite, ENOSPC);
    writeLine("first\n");
    writeLine("second\n");
    const auto failedWriting = result.failure();
    const auto failedClosing = closeChannel(result);
    expectFailure(c.refusedWrite == 1 ? failedWriting : failedClosing,
                  Failure::Step::Writing, Failure::Why::System, "out.csv",
                  systemText(ENOSPC));
  }
}

TEST_F(ResultFileWriting, PartialAndInterruptedWritesAreRepeated) {
  openResult("out.csv");
  const int fd = descriptorOf(result.identity());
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
    return testing::writeDescriptor(to, bytes, std::min<size_t>(count, 1000));
  };
  const std::vector<std::string> lines = manyLines();
  for (const std::string& line : lines) writeLine(line);
  closeChannel(result);
  EXPECT_EQ(folder.read("out.csv"), joined(lines));
  EXPECT_GT(writes, 20);
}

TEST_F(ResultFileWriting, ARefusedCloseFails) {
  ASSERT_FALSE(openResult("out.csv"));
  const int fd = descriptorOf(result.identity());
  ASSERT_GE(fd, 0);
  ScopedFakeSystemCalls fake;
  fake.calls.onClose = [fd](int which) -> std::optional<int> {
    if (which != fd) return std::nullopt;
    closeDescriptor(which);
    errno = EIO;
    return -1;
  };
  writeLine("first\n");
  expectFailure(closeChannel(result), Failure::Step::Closing,
                Failure::Why::System, "out.csv", systemText(EIO));
  EXPECT_FALSE(result.isOpen()) << "the channel is closed all the same";
}

// Linux releases the descriptor even when close reports EINTR.
TEST_F(ResultFileWriting, AnInterruptedCloseIsNoFailure) {
  openResult("out.csv");
  const int fd = descriptorOf(result.identity());
  ASSERT_GE(fd, 0);
  ScopedFakeSystemCalls fake;
  fake.calls.onClose = [fd](int which) -> std::optional<int> {
    if (which != fd) return std::nullopt;
    closeDescriptor(which);
    errno = EINTR;
    return -1;
  };
  writeLine("first\n");
  writeLine("second\n");
  EXPECT_FALSE(closeChannel(result));
  EXPECT_FALSE(result.isOpen());
  EXPECT_EQ(folder.read("out.csv"), "first\nsecond\n");
}

TEST_F(ResultFileWriting, AFullDeviceFailsAtTheFirstLine) {
  if (!testing::hasFullDevice() || !hasSymbolicLinks()) {
    GTEST_SKIP() << "no /dev/full to link to here";
  }
  ASSERT_TRUE(makeSymbolicLink("/dev/full", pathOf("out.csv")));
  ASSERT_FALSE(openResult("out.csv"));
  writeLine("first\n");
  expectFailure(result.failure(), Failure::Step::Writing, Failure::Why::System,
                "out.csv", systemText(ENOSPC));
}

// Before the first line an old file is left exactly as it was, also when the
// run stops and closes it.
TEST_F(ResultFileReplacement, AStopBeforeTheFirstLineLeavesTheOldFile) {
  folder.write("out.csv", "old content\n");
  ASSERT_FALSE(openResult("out.csv"));
  EXPECT_FALSE(closeChannel(result));
  EXPECT_EQ(folder.read("out.csv"), "old content\n");
}

// --- Guards of the result file ---------------------------------------------

TEST_F(ResultFileOpening, DataFileAIsRefusedAfterItWasClosed) {
  folder.write("a.csv", "K1\n");
  std::vector<std::string> names = {"a.csv"};
  if (hasSymbolicLinks()) {
    ASSERT_TRUE(makeSymbolicLink("a.csv", pathOf("link.csv")));
    names.push_back("link.csv");
  }
  ASSERT_FALSE(openData("a.csv"));
  const FileIdentity dataFileA = data.identity();
  closeChannel(data);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    expectFailure(openResultFile(result, pathOf(name), {.spared = dataFileA}),
                  Failure::Step::Opening, Failure::Why::Guarded, name);
  }
  EXPECT_EQ(folder.read("a.csv"), "K1\n");
  if (!hasSymbolicLinks()) GTEST_SKIP() << NO_SYMBOLIC_LINKS;
}

// --- Names that change under the opening -----------------------------------

constexpr const char* HELD_OPEN =
    "no file can be renamed onto one that korven holds open here";
constexpr const char* REMOVED_WHILE_OPEN =
    "a file removed while korven holds it open is still reached by its name "
    "here";

// What the swap puts at the result's name, while the opening runs.
enum class Swap { SymbolicLinkToA, HardLinkToB };

// Puts a link to data file A or B at `name`, replacing what is there.
void putLink(const std::string& folder, const std::string& name, Swap swap) {
  const std::string at = folder + "/" + name;
  removeName(at);
  if (swap == Swap::SymbolicLinkToA) {
    ASSERT_TRUE(makeSymbolicLink(folder + "/a.csv", at));
  } else {
    ASSERT_TRUE(makeHardLink(folder + "/b.csv", at));
  }
}

// The result's name is checked and then opened; a link to A or B put there
// in between is refused at the file opened, exactly as by name, and
// neither file changes. So is one put there while a missing file is made.
TEST_F(ResultFileOpening, ALinkSwappedInAfterTheCheckIsRefused) {
  struct Case {
    const char* name;
    bool existed;  // else the name was free when it was checked
    bool unnamed;  // the system makes files without a name
    Swap swap;
    Failure::Why why;
  };
  constexpr Failure::Why TO_A = Failure::Why::Guarded;
  constexpr Failure::Why TO_B = Failure::Why::OpenOnTheOtherChannel;
  const Case cases[] = {
      {"ExistingToA", true, true, Swap::SymbolicLinkToA, TO_A},
      {"ExistingToB", true, true, Swap::HardLinkToB, TO_B},
      {"MadeUnderItsNameToA", false, false, Swap::SymbolicLinkToA, TO_A},
      {"MadeUnderItsNameToB", false, false, Swap::HardLinkToB, TO_B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.swap == Swap::SymbolicLinkToA && !hasSymbolicLinks()) continue;
    folder.write("a.csv", "K1,a\n");
    folder.write("b.csv", "K1,b\n");
    removeName(pathOf("out.csv"));
    if (c.existed) folder.write("out.csv", "old\n");
    ASSERT_FALSE(openData("a.csv"));
    const FileIdentity dataFileA = data.identity();
    closeChannel(data);
    ASSERT_FALSE(openData("b.csv"));
    const std::string out = pathOf("out.csv");
    std::optional<Failure> failure;
    {
      ScopedFakeSystemCalls fake;
      if (!c.unnamed) withoutUnnamedFiles(fake);
      fake.calls.onOpen = [&](const char* path,
                              OpenMode) -> std::optional<int> {
        if (out == path) putLink(folder.path(), "out.csv", c.swap);
        return std::nullopt;
      };
      failure =
          openResultFile(result, out, {.openData = &data, .spared = dataFileA});
    }
    if (!failure) writeLine("first\n");
    expectFailure(failure, Failure::Step::Opening, c.why, "out.csv");
    closeChannel(result);
    EXPECT_EQ(folder.read("a.csv"), "K1,a\n");
    EXPECT_EQ(folder.read("b.csv"), "K1,b\n");
    closeChannel(data);
  }
  if (!hasSymbolicLinks()) GTEST_SKIP() << NO_SYMBOLIC_LINKS;
}

// A name that a new file without a name was to take, and that somebody
// gave to another file meanwhile (a link to A, another run's result), is
// never replaced: the first line reports it and the file there stays.
TEST_F(ResultFileOpening, ANameTakenBeforeTheFirstLineIsReported) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "a symbolic link" : "a hard link");
    if (symbolic && !hasSymbolicLinks()) continue;
    removeName(pathOf("out.csv"));
    folder.write("a.csv", "K1,a\n");
    ASSERT_FALSE(openResult("out.csv"));
    ASSERT_TRUE(symbolic ? makeSymbolicLink(pathOf("a.csv"), pathOf("out.csv"))
                         : makeHardLink(pathOf("a.csv"), pathOf("out.csv")));
    writeLine("first\n");
    writeLine("second\n");
    expectFailure(result.failure(), Failure::Step::Naming,
                  Failure::Why::NameTaken, "out.csv");
    closeChannel(result);
    EXPECT_EQ(folder.read("a.csv"), "K1,a\n");
  }
  if (!hasSymbolicLinks()) GTEST_SKIP() << NO_SYMBOLIC_LINKS;
}

// The lock is taken on the file opened; when the name reaches another file
// by then (the file was replaced, or removed), the opening starts over, so
// that the file written is the one the name reaches and holds the lock.
TEST_F(ResultFileOpening, ANameThatChangesBeforeTheLockIsOpenedAgain) {
  const bool renaming = testing::canRenameOntoOpenFiles();
  const bool removing = testing::removedOpenFilesLoseTheirName();
  for (const bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    if (!(replaced ? renaming : removing)) continue;
    folder.write("out.csv", "old\n");
    folder.write("new.csv", "newer\n");
    int locks = 0;
    {
      ScopedFakeSystemCalls fake;
      fake.calls.onLockExclusive = [&](int) -> std::optional<int> {
        if (++locks == 1) {
          if (replaced) {
            renameFile(pathOf("new.csv"), pathOf("out.csv"));
          } else {
            removeName(pathOf("out.csv"));
          }
        }
        return std::nullopt;
      };
      openResult("out.csv");
    }
    EXPECT_EQ(locks, 2);
    writeLine("first\n");
    closeChannel(result);
    EXPECT_EQ(folder.read("out.csv"), "first\n");
    removeName(pathOf("new.csv"));
  }
  if (!renaming && !removing) {
    GTEST_SKIP() << HELD_OPEN << "; " << REMOVED_WHILE_OPEN;
  }
  if (!renaming) GTEST_SKIP() << HELD_OPEN << "; the removal checked";
  if (!removing) GTEST_SKIP() << REMOVED_WHILE_OPEN << "; the renaming checked";
}

// A name that keeps reaching other files is given up at last, not tried on
// and on.
TEST_F(ResultFileOpening, ANameThatKeepsChangingIsGivenUp) {
  if (!testing::canRenameOntoOpenFiles()) GTEST_SKIP() << HELD_OPEN;
  folder.write("out.csv", "old\n");
  ScopedFakeSystemCalls fake;
  fake.calls.onLockExclusive = [&](int) -> std::optional<int> {
    folder.write("other.csv", "x\n");
    renameFile(pathOf("other.csv"), pathOf("out.csv"));
    return std::nullopt;
  };
  expectFailure(openResult("out.csv"), Failure::Step::Opening,
                Failure::Why::NameKeptChanging, "out.csv");
  EXPECT_FALSE(result.isOpen());
}

// Where the system cannot make a file without a name, an unused new file
// is removed while it is locked, and only when its name still reaches it:
// a file moved onto the name meanwhile is somebody else's and stays.
TEST_F(ResultFileOpening, RemovalSparesAFileMovedOntoTheName) {
  if (!testing::canRenameOntoOpenFiles()) GTEST_SKIP() << HELD_OPEN;
  ScopedFakeSystemCalls fake;
  withoutUnnamedFiles(fake);
  openResult("out.csv");
  folder.write("theirs.csv", "");
  ASSERT_TRUE(renameFile(pathOf("theirs.csv"), pathOf("out.csv")));
  int removals = 0;
  fake.calls.onUnlink = [&](const char*) -> std::optional<int> {
    ++removals;
    return std::nullopt;
  };
  closeChannel(result);
  EXPECT_EQ(removals, 0);
  EXPECT_TRUE(folder.exists("out.csv"));
}

// A symbolic link to nothing at the result's name: the file is made where
// it points, under that name at the first line, and is gone again when the
// run ends before; the link itself stays.
TEST_F(ResultFileOpening, ThroughALinkToNothingTheFileIsMadeWhereItPoints) {
  if (!hasSymbolicLinks()) {
    GTEST_SKIP() << "no symbolic links without privilege here";
  }
  for (const bool unnamedFiles : {true, false}) {
    for (const bool written : {true, false}) {
      SCOPED_TRACE(std::string(unnamedFiles ? "" : "made under its name, ") +
                   (written ? "written" : "left empty"));
      folder.makeFolders("x");
      ASSERT_TRUE(makeSymbolicLink("x/target.csv", pathOf("out.csv")));
      ASSERT_TRUE(makeSymbolicLink("real.csv", pathOf("x/target.csv")));
      {
        ScopedFakeSystemCalls fake;
        if (!unnamedFiles) withoutUnnamedFiles(fake);
        openResult("out.csv");
        if (written) writeLine("first\n");
        closeChannel(result);
      }
      EXPECT_EQ(folder.exists("x/real.csv"), written);
      if (written) {
        EXPECT_EQ(folder.read("out.csv"), "first\n");
      }
      std::filesystem::remove_all(pathOf("x"));
      removeName(pathOf("out.csv"));
    }
  }
}

// The program's own streams: when standard input, output or error is a
// regular file, the result is never that file, by name or by the file
// opened, and nothing is changed.
TEST_F(ResultFileOpening, AStandardStreamThatIsTheResultIsRefused) {
  for (const int stream : {STANDARD_INPUT, STANDARD_OUTPUT, STANDARD_ERROR}) {
    SCOPED_TRACE("descriptor " + std::to_string(stream));
    folder.write("out.csv", "the stream's own bytes\n");
    std::optional<Failure> failure;
    {
      // The stream on the file for the opening, and back afterwards.
      testing::RedirectedStreams onFile(pathOf("out.csv"), {stream});
      ASSERT_TRUE(onFile.isRedirected());
      failure = openResult("out.csv");
    }
    expectFailure(failure, Failure::Step::Opening,
                  Failure::Why::OpenOnTheOtherChannel, "out.csv");
    EXPECT_EQ(folder.read("out.csv"), "the stream's own bytes\n");
  }
}

// A file system without locks is no reason to refuse the run; only a lock
// that another process holds is.
TEST_F(ResultFileOpening, OnlyALockHeldElsewhereIsRefused) {
  for (const int error : {ENOLCK, EINVAL, EWOULDBLOCK}) {
    SCOPED_TRACE(std::strerror(error));
    folder.write("out.csv", "old\n");
    std::optional<Failure> failure;
    {
      ScopedFakeSystemCalls fake;
      fake.calls.onLockExclusive = [error](int) -> std::optional<int> {
        errno = error;
        return -1;
      };
      failure = openResult("out.csv");
    }
    if (error == EWOULDBLOCK) {
      expectFailure(failure, Failure::Step::Opening, Failure::Why::Locked,
                    "out.csv");
      EXPECT_FALSE(result.isOpen());
    } else {
      EXPECT_FALSE(failure);
      EXPECT_TRUE(result.isOpen());
      closeChannel(result);
    }
    EXPECT_EQ(folder.read("out.csv"), "old\n");
  }
}

// A file this run created is gone when the run closes it before anything
// was written to it, also where the system cannot make a file without a
// name; one that was there before never is.
TEST_F(ResultFileOpening, ACreatedFileLeftEmptyIsRemoved) {
  for (const bool unnamedFiles : {true, false}) {
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(std::string(existed ? "an old empty file" : "a new file") +
                   (unnamedFiles ? "" : ", made under its name at once"));
      removeName(pathOf("out.csv"));
      if (existed) folder.write("out.csv", "");
      ScopedFakeSystemCalls fake;
      if (!unnamedFiles) withoutUnnamedFiles(fake);
      ASSERT_FALSE(openResult("out.csv"));
      EXPECT_FALSE(closeChannel(result));
      EXPECT_EQ(folder.exists("out.csv"), existed);
    }
  }
}

TEST_F(ResultFileOpening, ACreatedFileWhoseFirstWriteFailsIsRemoved) {
  for (const bool unnamedFiles : {true, false}) {
    SCOPED_TRACE(unnamedFiles ? "" : "made under its name at once");
    ScopedFakeSystemCalls fake;
    if (!unnamedFiles) withoutUnnamedFiles(fake);
    ASSERT_FALSE(openResult("out.csv"));
    const int fd = descriptorOf(result.identity());
    fake.calls.onWrite = [fd](int which, const void*,
                              size_t) -> std::optional<ssize_t> {
      if (which != fd) return std::nullopt;
      errno = ENOSPC;
      return -1;
    };
    writeLine("first\n");
    EXPECT_TRUE(result.failure());
    closeChannel(result);
    EXPECT_FALSE(folder.exists("out.csv"));
  }
}

TEST_F(ResultFileOpening, AWrittenFileOrARefusedRemovalStays) {
  ASSERT_FALSE(openResult("written.csv"));
  writeLine("first\n");
  EXPECT_FALSE(closeChannel(result));
  EXPECT_EQ(folder.read("written.csv"), "first\n");

  ScopedFakeSystemCalls fake;
  withoutUnnamedFiles(fake);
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

TEST(StandardStreams, AClosedOneIsOpenedOnTheNullDevice) {
  testing::ClosedStream closed(STANDARD_INPUT);
  const std::optional<Failure> failure = openMissingStandardStreams();
  const bool onNull = testing::isOnNullDevice(STANDARD_INPUT);
  closed.restore();
  EXPECT_FALSE(failure);
  EXPECT_TRUE(onNull);
}

TEST(StandardStreams, ANullDeviceThatCannotBeOpenedFails) {
  ScopedFakeSystemCalls fake;
  fake.calls.onCheckDescriptor = [](int fd) -> std::optional<int> {
    if (fd != STANDARD_INPUT) return std::nullopt;
    errno = EBADF;
    return -1;
  };
  fake.calls.onOpen = [](const char*, OpenMode) -> std::optional<int> {
    errno = EMFILE;
    return -1;
  };
  const std::optional<Failure> failure = openMissingStandardStreams();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, Failure::Step::Opening);
  EXPECT_EQ(failure->error, EMFILE);
  EXPECT_EQ(failure->file, NULL_DEVICE);
  EXPECT_FALSE(failure->quotesPath) << "the reason stands alone";
}

TEST_F(ResultFileOpening, ARefusedStatusFails) {
  ScopedFakeSystemCalls fake;
  fake.calls.onFstat = [](int) -> std::optional<int> {
    errno = EIO;
    return -1;
  };
  expectRefused(openResult("b.KORVEN.csv"), "b.KORVEN.csv", systemText(EIO));
  EXPECT_FALSE(folder.exists("b.KORVEN.csv"));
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

}  // namespace
}  // namespace korven
