#include "io/result_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dataset/limits.h"
#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven {
namespace {

// The bytes a result file is written through.
using ResultRoom = std::array<char, ResultBuffer::CAPACITY>;

using testing::closeDescriptor;
using testing::descriptorOf;
using testing::hasFileModes;
using testing::hasSymbolicLinks;
using testing::identityOfPath;
using testing::isInheritable;
using testing::makeHardLink;
using testing::makeSymbolicLink;
using testing::ScopedFakeSystemCalls;
using testing::TempFolder;

using Way = ResultFile::Way;

// A name as the console delivers it: padded with blanks to a whole line.
std::string answerOf(const std::string& name) {
  std::string answer = name;
  answer.resize(LINE_WIDTH, ' ');
  return answer;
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

// The names in `folder` and its folders, each as a path below it.
std::set<std::string> namesIn(const TempFolder& folder) {
  return testing::namesBelow(folder.path());
}

// A close of `fd` that releases the file and then reports `error`, as a
// file system may; the other closes are the system's.
std::function<std::optional<int>(int)> closeThatReports(int fd, int error) {
  return [fd, error](int which) -> std::optional<int> {
    if (which != fd) return std::nullopt;
    closeDescriptor(which);
    errno = error;
    return -1;
  };
}

// A folder in which no file can be made, while its files may be written.
void inAFolderThatTakesNoFile(ScopedFakeSystemCalls& fake) {
  fake.calls.onCreateIn = [](int, const char*, bool) -> std::optional<int> {
    errno = EACCES;
    return -1;
  };
}

// Where the system lacks what a part of a case needs, the rest is checked
// all the same before the case skips.
constexpr const char* NO_MODES =
    "no permission bits or umask here; all else checked";
constexpr const char* NO_SYMBOLIC_LINKS =
    "no symbolic links without privilege here; all else checked";
constexpr const char* HELD_OPEN =
    "no file can be renamed onto one that korven holds open here";
constexpr const char* REMOVED_WHILE_OPEN =
    "a file removed while korven holds it open is still reached by its name "
    "here";

// A temporary folder, data file B's channel and the result's, closed at the
// end of each test.
class ResultChannelTest : public ::testing::Test {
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
  // `name` in the folder, and, for the system's refusal, of `error`.
  void expectFailure(const std::optional<Failure>& failure, Failure::Step step,
                     Failure::Why why, const std::string& name,
                     int error = 0) const {
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, step);
    EXPECT_EQ(failure->why, why);
    EXPECT_EQ(failure->file, pathOf(name));
    if (why == Failure::Why::System) {
      EXPECT_EQ(failure->error, error)
          << std::strerror(failure->error) << " for " << std::strerror(error);
    }
  }
  // An opening refused by the system with `error`.
  void expectRefused(const std::optional<Failure>& failure,
                     const std::string& name, int error) const {
    expectFailure(failure, Failure::Step::Opening, Failure::Why::System, name,
                  error);
  }
  // The folder holds exactly `names`: nothing of the run's own is left.
  void expectOnly(const std::set<std::string>& names) const {
    EXPECT_EQ(namesIn(folder), names);
  }
  // The folder is as the test made it: `name` holds the old result "old",
  // or, where there was none, nothing is there at all.
  void expectTheNameAsItWas(const std::string& name, bool oldResult) const {
    if (oldResult) {
      EXPECT_EQ(folder.read(name), "old\n");
      expectOnly({name});
    } else {
      expectOnly({});
    }
  }

  TempFolder folder;
  DataFile data;
  ResultRoom resultRoom;
  ResultFile result{resultRoom};
};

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

// --- Opening -----------------------------------------------------------------

using ResultOpening = ResultChannelTest;

// A missing file is made under the umask and is written without a name, or
// under a temporary one; it has the result's name only once it is
// published, complete.
TEST_F(ResultOpening, MakesAMissingFileUnderTheUmaskNamedWhenPublished) {
  for (const int mask : {022, 027, 0}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    removeName(pathOf("out.csv"));
    const ScopedUmask umask(mask);
    ASSERT_FALSE(openResult("out.csv"));
    EXPECT_EQ(result.way(), Way::Temporary);
    EXPECT_FALSE(folder.exists("out.csv"));
    const int fd = descriptorOf(result.written());
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(isInheritable(fd));
    writeLine("first\n");
    EXPECT_FALSE(folder.exists("out.csv")) << "not complete yet";
    EXPECT_FALSE(publishResult(result));
    EXPECT_EQ(folder.read("out.csv"), "first\n");
    if (hasFileModes()) {
      EXPECT_EQ(testing::fileModeOf(pathOf("out.csv")), 0666 & ~mask);
    }
    expectOnly({"out.csv"});
  }
  if (!hasFileModes()) GTEST_SKIP() << NO_MODES;
}

// An old result stays as it was, whatever is written, until the complete
// result replaces it; a file of the same name elsewhere and a hard link to
// it keep the old content.
TEST_F(ResultOpening, AnOldResultStaysUntilTheNewOneReplacesItWhole) {
  folder.write("out.csv", "old content, longer than the new one\n");
  removeName(pathOf("hard.csv"));
  ASSERT_TRUE(makeHardLink(pathOf("out.csv"), pathOf("hard.csv")));
  ASSERT_FALSE(openResult("out.csv"));
  EXPECT_EQ(result.way(), Way::Temporary);
  for (const std::string& line : manyLines()) writeLine(line);
  EXPECT_EQ(folder.read("out.csv"), "old content, longer than the new one\n");
  EXPECT_FALSE(publishResult(result));
  EXPECT_EQ(folder.read("out.csv"), joined(manyLines()));
  EXPECT_EQ(folder.read("hard.csv"), "old content, longer than the new one\n");
  expectOnly({"out.csv", "hard.csv"});
}

// The new result takes over the old one's permission bits, not the umask's.
TEST_F(ResultOpening, TheNewResultKeepsTheOldOnesPermissionBits) {
  if (!hasFileModes()) GTEST_SKIP() << "no permission bits here";
  const ScopedUmask umask(022);
  for (const int mode : {0600, 0640, 0666, 0604}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    folder.write("out.csv", "old\n");
    std::filesystem::permissions(pathOf("out.csv"),
                                 static_cast<std::filesystem::perms>(mode));
    ASSERT_FALSE(openResult("out.csv"));
    writeLine("new\n");
    ASSERT_FALSE(publishResult(result));
    EXPECT_EQ(folder.read("out.csv"), "new\n");
    EXPECT_EQ(testing::fileModeOf(pathOf("out.csv")), mode);
  }
}

// On Windows the new result takes over the old one's attributes, as the
// system gives them (here: hidden).
TEST_F(ResultOpening, TheNewResultKeepsTheOldOnesAttributes) {
  if (hasFileModes()) GTEST_SKIP() << "permission bits here, checked above";
  constexpr std::uint32_t HIDDEN = 0x2;  // FILE_ATTRIBUTE_HIDDEN
  SystemCalls real;
  folder.write("out.csv", "old\n");
  const int old = real.open(pathOf("out.csv").c_str(), OpenMode::ReadWrite);
  ASSERT_GE(old, 0);
  ASSERT_EQ(real.setPermissions(old, HIDDEN), 0);
  real.close(old);
  ASSERT_FALSE(openResult("out.csv"));
  writeLine("new\n");
  ASSERT_FALSE(publishResult(result));
  EXPECT_EQ(folder.read("out.csv"), "new\n");
  FileStatus status;
  ASSERT_EQ(real.stat(pathOf("out.csv").c_str(), &status), 0);
  EXPECT_EQ(status.permissions & HIDDEN, HIDDEN);
}

// A replacement is made so that only its owner may read it, and is given
// the old result's owner and group, then its permission bits, then its
// access list and attributes, before anything is written; a new file is
// made with the folder's rights and given nothing.
TEST_F(ResultOpening, AReplacementTakesOverWhatTheOldResultHas) {
  for (const bool oldResult : {false, true}) {
    SCOPED_TRACE(oldResult ? "an old result" : "a new file");
    removeName(pathOf("out.csv"));
    if (oldResult) folder.write("out.csv", "old\n");
    ScopedFakeSystemCalls fake;
    std::vector<std::string> steps;
    fake.calls.onCreateIn = [&](int, const char*,
                                bool ownerOnly) -> std::optional<int> {
      steps.emplace_back(ownerOnly ? "made for its owner" : "made");
      return std::nullopt;
    };
    fake.calls.onCopyOwner = [&](int, int) -> std::optional<int> {
      steps.emplace_back("owner");
      return std::nullopt;
    };
    fake.calls.onSetPermissions = [&](int,
                                      std::uint32_t) -> std::optional<int> {
      steps.emplace_back("permissions");
      return std::nullopt;
    };
    fake.calls.onCopyAttributes = [&](int, int) -> std::optional<int> {
      steps.emplace_back("attributes");
      return std::nullopt;
    };
    ASSERT_FALSE(openResult("out.csv"));
    const std::vector<std::string> expected =
        oldResult ? std::vector<std::string>{"made for its owner", "owner",
                                             "permissions", "attributes"}
                  : std::vector<std::string>{"made"};
    EXPECT_EQ(steps, expected);
    closeChannel(result);
  }
}

// What cannot be carried over to the replacement fails the opening, with
// nothing made or changed: an access list or an attribute, the bits, an
// owner refused otherwise than for want of the right. A group that this
// user may not give makes the run rewrite the old file where it is, which
// keeps all it has.
TEST_F(ResultOpening, WhatCannotBeCarriedOverFailsTheOpening) {
  struct Case {
    const char* step;
    int error;
  };
  for (const Case& c :
       {Case{"attributes", EPERM}, Case{"attributes", E2BIG},
        Case{"permissions", EIO}, Case{"owner", EIO}, Case{"owner", EPERM}}) {
    SCOPED_TRACE(std::string(c.step) + ": " + std::strerror(c.error));
    folder.write("out.csv", "old\n");
    {
      ScopedFakeSystemCalls fake;
      const auto refuse = [&c](const char* step) -> std::optional<int> {
        if (std::string(step) != c.step) return std::nullopt;
        errno = c.error;
        return -1;
      };
      fake.calls.onCopyOwner = [&](int, int) { return refuse("owner"); };
      fake.calls.onSetPermissions = [&](int, std::uint32_t) {
        return refuse("permissions");
      };
      fake.calls.onCopyAttributes = [&](int, int) {
        return refuse("attributes");
      };
      const std::optional<Failure> failure = openResult("out.csv");
      if (c.error == EPERM && std::string(c.step) == "owner") {
        EXPECT_FALSE(failure);
        EXPECT_EQ(result.way(), Way::InPlace);
        expectOnly({"out.csv"});
        writeLine("new\n");
        EXPECT_FALSE(publishResult(result));
        EXPECT_EQ(folder.read("out.csv"), "new\n");
        continue;
      }
      expectRefused(failure, "out.csv", c.error);
    }
    EXPECT_FALSE(result.isOpen());
    expectTheNameAsItWas("out.csv", true);
  }
}

// A file of another user in a folder whose sticky bit keeps it from being
// replaced is refused at the opening, with nothing made.
TEST_F(ResultOpening, AResultTheStickyBitKeepsIsRefused) {
  folder.write("out.csv", "old\n");
  {
    ScopedFakeSystemCalls fake;
    fake.calls.onMayReplaceIn = [](int, int) -> std::optional<int> {
      errno = EPERM;
      return -1;
    };
    expectRefused(openResult("out.csv"), "out.csv", EPERM);
  }
  EXPECT_FALSE(result.isOpen());
  expectTheNameAsItWas("out.csv", true);
}

// The system's answers to the successive attempts at opening the name: an
// errno, or 0 to let the real call run.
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

struct GrantCase {
  const char* name;
  bool fileExists;
  std::vector<int> answers;
  std::vector<OpenMode> modes;  // of the attempts, in order
  bool writable;                // else granted reading only
  Way way = Way::Temporary;
};

void PrintTo(const GrantCase& c, std::ostream* os) { *os << c.name; }

const GrantCase GRANT_CASES[] = {
    {"NewFile", false, {}, {}, true},
    {"ReadWriteExisting", true, {}, {READ_WRITE}, true},
    {"EaccesThenReadOnly",
     true,
     {EACCES},
     {READ_WRITE, READ_ONLY},
     false,
     Way::InPlace},
    {"EpermThenReadOnly",
     true,
     {EPERM},
     {READ_WRITE, READ_ONLY},
     false,
     Way::InPlace},
    {"ErofsThenReadOnly",
     true,
     {EROFS},
     {READ_WRITE, READ_ONLY},
     false,
     Way::InPlace},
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

class ResultGrant : public ResultChannelTest,
                    public ::testing::WithParamInterface<GrantCase> {};

// The access granted to an old result decides what the run may do: a file
// it may write is replaced; one it may only read is not, by a rename
// either, and the first byte written fails.
TEST_P(ResultGrant, TriesTheAccessesInOrder) {
  const GrantCase& c = GetParam();
  if (c.fileExists) folder.write("out.csv", "old\n");
  const ScopedUmask umask(022);
  std::vector<OpenMode> modes;
  {
    ScopedFakeSystemCalls fake;
    answerOpens(fake, c.answers, &modes);
    ASSERT_FALSE(openResult("out.csv"));
  }
  EXPECT_EQ(modes, c.modes);
  EXPECT_EQ(result.way(), c.way);

  if (c.writable) {
    writeLine("first\n");
    writeLine("second\n");
    EXPECT_FALSE(publishResult(result));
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
    expectFailure(publishResult(result), Failure::Step::Writing,
                  Failure::Why::OpenedForReading, "out.csv");
    EXPECT_EQ(folder.read("out.csv"), "old\n");
  }
  expectOnly({"out.csv"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultGrant, ::testing::ValuesIn(GRANT_CASES),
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

class ResultRefusal : public ResultChannelTest,
                      public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ResultRefusal, FailsWithTheLastReason) {
  const RefusalCase& c = GetParam();
  folder.write("out.csv", "old\n");
  {
    ScopedFakeSystemCalls fake;
    answerOpens(fake, c.answers);
    expectRefused(openResult("out.csv"), "out.csv", c.error);
  }
  EXPECT_FALSE(result.isOpen());
  EXPECT_EQ(folder.read("out.csv"), "old\n");
  expectOnly({"out.csv"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultRefusal,
                         ::testing::ValuesIn(REFUSAL_CASES),
                         [](const auto& info) { return info.param.name; });

// A file that cannot be made is refused with the system's reason, whether
// an old result is there or not (but for the refusals that mean a folder
// which takes no new file, see below); so is a folder that cannot be opened.
TEST_F(ResultOpening, AFileThatCannotBeMadeFailsWithItsReason) {
  struct Case {
    bool folder;  // else the file in it
    bool oldResult;
    int error;
  };
  for (const Case& c : {Case{false, false, EACCES}, Case{false, false, ENOENT},
                        Case{false, false, EROFS}, Case{false, true, ENOSPC},
                        Case{false, true, EMFILE}, Case{true, false, EACCES},
                        Case{true, false, EMFILE}, Case{true, true, EMFILE}}) {
    SCOPED_TRACE(std::string(c.folder ? "the folder" : "the file") +
                 (c.oldResult ? ", an old result: " : ": ") +
                 std::strerror(c.error));
    removeName(pathOf("out.csv"));
    if (c.oldResult) folder.write("out.csv", "old\n");
    {
      ScopedFakeSystemCalls fake;
      const auto refuse = [&c]() -> std::optional<int> {
        errno = c.error;
        return -1;
      };
      if (c.folder) {
        fake.calls.onOpenFolder = [&](const char*) { return refuse(); };
      } else {
        fake.calls.onCreateIn = [&](int, const char*, bool) {
          return refuse();
        };
      }
      expectRefused(openResult("out.csv"), "out.csv", c.error);
    }
    EXPECT_FALSE(result.isOpen());
    expectTheNameAsItWas("out.csv", c.oldResult);
  }
}

// Only a name that reaches nothing is a missing result: one that cannot be
// looked at is refused at the opening with the reason, and nothing is made.
TEST_F(ResultOpening, ANameThatCannotBeLookedAtIsRefused) {
  for (const int error : {ELOOP, EACCES, ENAMETOOLONG, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    ScopedFakeSystemCalls fake;
    fake.calls.onStat = [error](const char*) -> std::optional<int> {
      errno = error;
      return -1;
    };
    int made = 0;
    fake.calls.onCreateIn = [&](int, const char*, bool) -> std::optional<int> {
      ++made;
      return std::nullopt;
    };
    expectRefused(openResult("out.csv"), "out.csv", error);
    EXPECT_EQ(made, 0);
  }
  expectOnly({});
}

TEST_F(ResultOpening, ALoopOfSymbolicLinksIsRefused) {
  if (!hasSymbolicLinks()) GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(makeSymbolicLink("loop.csv", pathOf("out.csv")));
  ASSERT_TRUE(makeSymbolicLink("out.csv", pathOf("loop.csv")));
  expectRefused(openResult("out.csv"), "out.csv", ELOOP);
  expectOnly({"out.csv", "loop.csv"});
}

TEST_F(ResultOpening, ARefusedStatusFails) {
  for (const bool oldResult : {false, true}) {
    SCOPED_TRACE(oldResult ? "an old result" : "a new file");
    if (oldResult) folder.write("b.KORVEN.csv", "old\n");
    ScopedFakeSystemCalls fake;
    fake.calls.onFstat = [](int) -> std::optional<int> {
      errno = EIO;
      return -1;
    };
    expectRefused(openResult("b.KORVEN.csv"), "b.KORVEN.csv", EIO);
    expectTheNameAsItWas("b.KORVEN.csv", oldResult);
  }
}

// The old result's first bytes can be read before it is replaced, whichever
// way the result is written, and the reading changes nothing: in place,
// the rewrite still starts at the file's beginning.
TEST_F(ResultOpening, TheOldResultsStartCanBeReadFirst) {
  for (const Way way : {Way::Temporary, Way::InPlace}) {
    SCOPED_TRACE(way == Way::InPlace ? "in place" : "under a temporary name");
    folder.write("out.csv", "old first line\nold second line\n");
    ScopedFakeSystemCalls fake;
    if (way == Way::InPlace) inAFolderThatTakesNoFile(fake);
    ASSERT_FALSE(openResult("out.csv"));
    ASSERT_EQ(result.way(), way);
    std::array<char, 20> room;
    EXPECT_EQ(std::string(result.oldResultStart(room)),
              "old first line\nold s");
    std::array<char, 100> more;
    EXPECT_EQ(std::string(result.oldResultStart(more)),
              "old first line\nold second line\n");
    writeLine("new\n");
    ASSERT_FALSE(publishResult(result));
    EXPECT_EQ(folder.read("out.csv"), "new\n");
  }
}

// Nothing to read: no old result, or one that may only be written.
TEST_F(ResultOpening, WithoutAnOldResultToReadItsStartIsEmpty) {
  std::array<char, 100> room;
  ASSERT_FALSE(openResult("new.csv"));
  EXPECT_EQ(result.oldResultStart(room).size(), 0U);
  closeChannel(result);
  folder.write("out.csv", "old\n");
  {
    ScopedFakeSystemCalls fake;
    answerOpens(fake, {EACCES, EACCES});
    ASSERT_FALSE(openResult("out.csv"));
  }
  EXPECT_EQ(result.oldResultStart(room).size(), 0U) << "write only";
}

// --- One file on both channels -----------------------------------------------

using SameFileOnBothChannels = ResultChannelTest;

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

// The result's channel holds the old result from its opening on.
TEST_F(SameFileOnBothChannels, ADataFileCannotBeTheOpenResultFile) {
  folder.write("out.csv", "old\n");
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

// --- Writing -----------------------------------------------------------------

using ResultWriting = ResultChannelTest;

// The result goes out in writes of 64 KiB; nothing is cut.
TEST_F(ResultWriting, RowsGoOutIn64KiBPieces) {
  folder.write("out.csv", std::string(20000, 'o'));
  ScopedFakeSystemCalls fake;
  int cuts = 0;
  fake.calls.onFtruncate = [&](int, std::int64_t) -> std::optional<int> {
    ++cuts;
    return std::nullopt;
  };
  ASSERT_FALSE(openResult("out.csv"));
  const int fd = descriptorOf(result.written());
  ASSERT_GE(fd, 0);
  std::vector<std::size_t> writes;
  fake.calls.onWrite = [&](int to, const void*,
                           size_t count) -> std::optional<ssize_t> {
    if (to == fd) writes.push_back(count);
    return std::nullopt;
  };
  const std::vector<std::string> lines = manyLines();
  for (const std::string& line : lines) writeLine(line);
  ASSERT_FALSE(publishResult(result));
  EXPECT_EQ(folder.read("out.csv"), joined(lines));
  EXPECT_EQ(cuts, 0);
  ASSERT_GT(writes.size(), 2U);
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
    EXPECT_GT(writes[i], ResultBuffer::CAPACITY - 100) << "write " << i;
  }
}

// Any write the system refuses fails the result, whichever part was being
// written: the publication gives the failure and publishes nothing.
TEST_F(ResultWriting, ARefusedWriteFailsAndPublishesNothing) {
  for (const bool oldResult : {false, true}) {
    for (const int refused : {1, 2, 3}) {
      SCOPED_TRACE(std::string(oldResult ? "an old result" : "a new file") +
                   ", write " + std::to_string(refused));
      removeName(pathOf("out.csv"));
      if (oldResult) folder.write("out.csv", "old\n");
      ScopedFakeSystemCalls fake;
      ASSERT_FALSE(openResult("out.csv"));
      // Whatever the result is written into: not the old result.
      fake.calls.onWrite = [refused, writes = 0](
                               int to, const void*,
                               size_t) mutable -> std::optional<ssize_t> {
        if (to <= STANDARD_ERROR || ++writes < refused) return std::nullopt;
        errno = ENOSPC;
        return -1;
      };
      const std::vector<std::string> lines = manyLines();
      for (const std::string& line : lines) writeLine(line);
      expectFailure(publishResult(result), Failure::Step::Writing,
                    Failure::Why::System, "out.csv", ENOSPC);
      EXPECT_FALSE(result.isOpen());
      expectTheNameAsItWas("out.csv", oldResult);
    }
  }
}

TEST_F(ResultWriting, PartialAndInterruptedWritesAreRepeated) {
  openResult("out.csv");
  const int fd = descriptorOf(result.written());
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
  EXPECT_FALSE(publishResult(result));
  EXPECT_EQ(folder.read("out.csv"), joined(lines));
  EXPECT_GT(writes, 20);
}

// A device takes the result as it is written: /dev/full refuses it when
// it is written out.
TEST_F(ResultWriting, AFullDeviceFails) {
  if (!testing::hasFullDevice() || !hasSymbolicLinks()) {
    GTEST_SKIP() << "no /dev/full to link to here";
  }
  ASSERT_TRUE(makeSymbolicLink("/dev/full", pathOf("out.csv")));
  ASSERT_FALSE(openResult("out.csv"));
  EXPECT_EQ(result.way(), Way::Device);
  writeLine("first\n");
  expectFailure(publishResult(result), Failure::Step::Writing,
                Failure::Why::System, "out.csv", ENOSPC);
  expectOnly({"out.csv"});
}

// --- Publication -------------------------------------------------------------

using ResultPublication = ResultChannelTest;

// Each step of the publication that the system refuses fails it, and
// leaves the name as it was: the old result, or nothing; and nothing of
// the run's own behind.
TEST_F(ResultPublication, ARefusedStepLeavesTheNameAsItWas) {
  struct Case {
    const char* step;
    void (*refuse)(ScopedFakeSystemCalls&, int written);
    Failure::Step failedStep;
  };
  const Case cases[] = {
      {"sync",
       [](ScopedFakeSystemCalls& fake, int) {
         fake.calls.onSyncFile = [](int) -> std::optional<int> {
           errno = EIO;
           return -1;
         };
       },
       Failure::Step::Syncing},
      {"keeping",
       [](ScopedFakeSystemCalls& fake, int) {
         fake.calls.onKeepFile = [](int) -> std::optional<int> {
           errno = EIO;
           return -1;
         };
       },
       Failure::Step::Naming},
      {"naming",
       [](ScopedFakeSystemCalls& fake, int) {
         fake.calls.onRenameIn = [](int, const char*, const char*,
                                    bool) -> std::optional<int> {
           errno = EIO;
           return -1;
         };
       },
       Failure::Step::Naming},
  };
  for (const Case& c : cases) {
    for (const bool oldResult : {false, true}) {
      SCOPED_TRACE(std::string(c.step) + (oldResult ? ", an old result" : ""));
      removeName(pathOf("out.csv"));
      if (oldResult) folder.write("out.csv", "old\n");
      ScopedFakeSystemCalls fake;
      ASSERT_FALSE(openResult("out.csv"));
      writeLine("new\n");
      c.refuse(fake, descriptorOf(result.written()));
      expectFailure(publishResult(result), c.failedStep, Failure::Why::System,
                    "out.csv", EIO);
      EXPECT_FALSE(result.isOpen());
      expectTheNameAsItWas("out.csv", oldResult);
    }
  }
}

// The file written is closed before the name changes hands, and a refused
// close fails the publication (a file system may report a lost write only
// then).
TEST_F(ResultPublication, ARefusedCloseFailsBeforeTheName) {
  for (const bool oldResult : {false, true}) {
    SCOPED_TRACE(oldResult ? "an old result" : "a new file");
    removeName(pathOf("out.csv"));
    if (oldResult) folder.write("out.csv", "old\n");
    ScopedFakeSystemCalls fake;
    ASSERT_FALSE(openResult("out.csv"));
    const int fd = descriptorOf(result.written());
    ASSERT_GE(fd, 0);
    fake.calls.onClose = closeThatReports(fd, EIO);
    writeLine("new\n");
    const std::optional<Failure> failure = publishResult(result);
    EXPECT_FALSE(result.isOpen()) << "the channel is closed all the same";
    expectFailure(failure, Failure::Step::Closing, Failure::Why::System,
                  "out.csv", EIO);
    expectTheNameAsItWas("out.csv", oldResult);
  }
}

// A close the system interrupts releases the file all the same (Linux).
TEST_F(ResultPublication, AnInterruptedCloseIsNoFailure) {
  folder.write("out.csv", "old\n");
  ScopedFakeSystemCalls fake;
  ASSERT_FALSE(openResult("out.csv"));
  const int fd = descriptorOf(result.written());
  ASSERT_GE(fd, 0);
  fake.calls.onClose = closeThatReports(fd, EINTR);
  writeLine("first\n");
  writeLine("second\n");
  EXPECT_FALSE(publishResult(result));
  EXPECT_EQ(folder.read("out.csv"), "first\nsecond\n");
  expectOnly({"out.csv"});
}

// A name that was missing and that somebody gave to another file before
// the publication (a link to data file A, another run's result) is never
// replaced: the publication reports it and the file there stays.
TEST_F(ResultPublication, AMissingNameTakenMeanwhileIsReported) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "a symbolic link" : "a hard link");
    if (symbolic && !hasSymbolicLinks()) continue;
    removeName(pathOf("out.csv"));
    folder.write("a.csv", "K1,a\n");
    ASSERT_FALSE(openResult("out.csv"));
    ASSERT_TRUE(symbolic ? makeSymbolicLink(pathOf("a.csv"), pathOf("out.csv"))
                         : makeHardLink(pathOf("a.csv"), pathOf("out.csv")));
    writeLine("first\n");
    expectFailure(publishResult(result), Failure::Step::Naming,
                  Failure::Why::NameTaken, "out.csv");
    EXPECT_EQ(folder.read("a.csv"), "K1,a\n");
    EXPECT_EQ(folder.read("out.csv"), "K1,a\n");
    expectOnly({"a.csv", "out.csv"});
  }
  if (!hasSymbolicLinks()) GTEST_SKIP() << NO_SYMBOLIC_LINKS;
}

// An old result is replaced only while the name still reaches it: a file
// put at the name meanwhile is somebody else's and stays.
TEST_F(ResultPublication, AnOldResultReplacedMeanwhileIsLeftAsItIs) {
  if (!testing::canRenameOntoOpenFiles()) GTEST_SKIP() << HELD_OPEN;
  folder.write("out.csv", "old\n");
  ASSERT_FALSE(openResult("out.csv"));
  folder.write("theirs.csv", "theirs\n");
  ASSERT_TRUE(renameFile(pathOf("theirs.csv"), pathOf("out.csv")));
  writeLine("first\n");
  expectFailure(publishResult(result), Failure::Step::Naming,
                Failure::Why::NameTaken, "out.csv");
  EXPECT_EQ(folder.read("out.csv"), "theirs\n");
  expectOnly({"out.csv"});
}

// Once the name has changed hands the result was published, whatever
// another run does with the name afterwards: a run that replaces it right
// then leaves its own result there, nothing is removed, and this run's
// publication succeeds, as it did.
TEST_F(ResultPublication, ANameReplacedRightAfterItWasTakenStaysTheOthers) {
  for (const bool oldResult : {false, true}) {
    SCOPED_TRACE(oldResult ? "an old result" : "a new file");
    removeName(pathOf("out.csv"));
    if (oldResult) folder.write("out.csv", "old\n");
    ScopedFakeSystemCalls fake;
    fake.calls.onRenameIn = [&](int at, const char* from, const char* to,
                                bool replace) -> std::optional<int> {
      const int renamed = SystemCalls().renameIn(at, from, to, replace);
      folder.write("theirs.csv", "theirs\n");
      EXPECT_TRUE(renameFile(pathOf("theirs.csv"), pathOf("out.csv")));
      return renamed;
    };
    ASSERT_FALSE(openResult("out.csv"));
    writeLine("first\n");
    EXPECT_FALSE(publishResult(result));
    EXPECT_EQ(folder.read("out.csv"), "theirs\n");
    expectOnly({"out.csv"});
  }
}

// The folder is put on the disk after the name changes hands, so that a
// power cut cannot bring the old name back; a refusal is a failure, with
// the complete result under its name by then.
TEST_F(ResultPublication, TheFolderIsPutOnTheDiskAfterTheName) {
  for (const int error : {0, EIO}) {
    SCOPED_TRACE(error == 0 ? "flushed" : std::strerror(error));
    folder.write("out.csv", "old\n");
    ScopedFakeSystemCalls fake;
    std::vector<std::string> steps;
    fake.calls.onSyncFile = [&](int) -> std::optional<int> {
      steps.emplace_back("file");
      return std::nullopt;
    };
    fake.calls.onRenameIn = [&](int, const char*, const char*,
                                bool) -> std::optional<int> {
      steps.emplace_back("name");
      return std::nullopt;
    };
    int flushed = -1;
    fake.calls.onSyncFolder = [&](int which) -> std::optional<int> {
      steps.emplace_back("folder");
      flushed = which;
      if (error == 0) return std::nullopt;
      errno = error;
      return -1;
    };
    ASSERT_FALSE(openResult("out.csv"));
    writeLine("new\n");
    const std::optional<Failure> failure = publishResult(result);
    EXPECT_EQ(steps, (std::vector<std::string>{"file", "name", "folder"}));
    EXPECT_GE(flushed, 0);
    if (error != 0) {
      expectFailure(failure, Failure::Step::Syncing, Failure::Why::System,
                    "out.csv", EIO);
    } else {
      EXPECT_FALSE(failure);
    }
    EXPECT_EQ(folder.read("out.csv"), "new\n");
    expectOnly({"out.csv"});
  }
}

// A folder renamed while the run writes changes nothing: every step is
// taken in the folder opened, which the result reaches in its new place.
TEST_F(ResultPublication, AFolderRenamedMeanwhileTakesTheResultAlong) {
  if (!testing::canRenameOntoOpenFiles()) GTEST_SKIP() << HELD_OPEN;
  for (const bool oldResult : {false, true}) {
    for (const bool published : {true, false}) {
      SCOPED_TRACE(std::string(oldResult ? "an old result" : "a new file") +
                   (published ? ", published" : ", not published"));
      std::filesystem::remove_all(pathOf("moved"));
      folder.makeFolders("x");
      if (oldResult) folder.write("x/out.csv", "old\n");
      ASSERT_FALSE(openResult("x/out.csv"));
      writeLine("new\n");
      ASSERT_TRUE(renameFile(pathOf("x"), pathOf("moved")));
      if (published) {
        EXPECT_FALSE(publishResult(result));
      } else {
        closeChannel(result);
      }
      std::set<std::string> names = {"moved"};
      if (published || oldResult) names.insert("moved/out.csv");
      expectOnly(names);
      if (published) {
        EXPECT_EQ(folder.read("moved/out.csv"), "new\n");
      } else if (oldResult) {
        EXPECT_EQ(folder.read("moved/out.csv"), "old\n");
      }
    }
  }
}

// A result that is not published leaves nothing of its own under any name,
// however far it was written: an old result is as it was, a missing one
// missing.
TEST_F(ResultPublication, AnUnpublishedResultLeavesNothing) {
  for (const bool oldResult : {false, true}) {
    for (const bool written : {false, true}) {
      SCOPED_TRACE(std::string(oldResult ? "an old result" : "a new file") +
                   (written ? ", written" : ", nothing written"));
      removeName(pathOf("out.csv"));
      if (oldResult) folder.write("out.csv", "old\n");
      ASSERT_FALSE(openResult("out.csv"));
      if (written) {
        for (const std::string& line : manyLines()) writeLine(line);
      }
      closeChannel(result);
      EXPECT_FALSE(result.isOpen());
      expectTheNameAsItWas("out.csv", oldResult);
    }
  }
}

// Nothing is removed by name but the run's own temporary name, and that only
// while it still reaches the run's file: a file moved onto it meanwhile is
// somebody else's. A removal the system refuses leaves the name, where the
// system does not delete the file as it closes.
TEST_F(ResultPublication, OnlyTheRunsOwnTemporaryNameIsRemoved) {
  const bool renaming = testing::canRenameOntoOpenFiles();
  for (const bool movedOnto : {false, true}) {
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(std::string(movedOnto ? "a file moved onto it" : "") +
                   (refused ? ", the removal refused" : ""));
      if (movedOnto && !renaming) continue;
      folder.write("out.csv", "old\n");
      ScopedFakeSystemCalls fake;
      ASSERT_FALSE(openResult("out.csv"));
      std::set<std::string> names = namesIn(folder);
      ASSERT_EQ(names.size(), 2U);
      names.erase("out.csv");
      const std::string temporary = *names.begin();
      EXPECT_TRUE(temporary.starts_with(".out.csv.korven-") &&
                  temporary.ends_with(".tmp"))
          << temporary;
      if (movedOnto) {
        folder.write("theirs.csv", "theirs\n");
        ASSERT_TRUE(renameFile(pathOf("theirs.csv"), pathOf(temporary)));
      }
      std::vector<std::string> removals;
      fake.calls.onUnlinkIn = [&](int, const char* name) -> std::optional<int> {
        removals.emplace_back(name);
        if (!refused) return std::nullopt;
        errno = EACCES;
        return -1;
      };
      closeChannel(result);
      EXPECT_EQ(folder.read("out.csv"), "old\n");
      if (movedOnto) {
        EXPECT_TRUE(removals.empty());
        EXPECT_EQ(folder.read(temporary), "theirs\n");
      } else {
        EXPECT_EQ(removals, std::vector<std::string>{temporary});
        // On Windows the file goes as it is closed all the same.
        EXPECT_EQ(folder.exists(temporary),
                  refused && !testing::unkeptFilesGoAtClose());
      }
      removeName(pathOf(temporary));
    }
  }
  if (!renaming) GTEST_SKIP() << HELD_OPEN << "; the rest checked";
}

// --- A folder that takes no new file -----------------------------------------

using ResultInPlace = ResultChannelTest;

// Where no file can be made beside the old result, but the old result may
// be written, it is rewritten where it is: nothing of it changes before the
// publication, which writes the whole result from the start in one write,
// cuts the old content after it and puts the file on the disk, with the
// signals held meanwhile.
TEST_F(ResultInPlace, TheWholeResultGoesOverTheOldFileAtThePublication) {
  for (const std::size_t oldSize :
       {std::size_t{0}, std::size_t{20000}, std::size_t{400000}}) {
    SCOPED_TRACE("an old file of " + std::to_string(oldSize) + " bytes");
    folder.write("out.csv", std::string(oldSize, 'o'));
    ScopedFakeSystemCalls fake;
    inAFolderThatTakesNoFile(fake);
    ASSERT_FALSE(openResult("out.csv"));
    EXPECT_EQ(result.way(), Way::InPlace);
    const int fd = descriptorOf(result.written());
    std::vector<std::string> steps;
    fake.calls.onWrite = [&](int to, const void*,
                             size_t count) -> std::optional<ssize_t> {
      if (to == fd) {
        steps.push_back("write " + std::to_string(count) +
                        (testing::signalsAreHeld() ? " held" : ""));
      }
      return std::nullopt;
    };
    fake.calls.onFtruncate = [&](int,
                                 std::int64_t length) -> std::optional<int> {
      steps.push_back("cut " + std::to_string(length) +
                      (testing::signalsAreHeld() ? " held" : ""));
      return std::nullopt;
    };
    fake.calls.onSyncFile = [&](int) -> std::optional<int> {
      steps.push_back(std::string("sync") +
                      (testing::signalsAreHeld() ? " held" : ""));
      return std::nullopt;
    };
    const std::vector<std::string> lines = manyLines();
    for (const std::string& line : lines) writeLine(line);
    EXPECT_EQ(folder.read("out.csv"), std::string(oldSize, 'o'))
        << "untouched before the publication";
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(publishResult(result));
    const std::string size = std::to_string(joined(lines).size());
    const std::string held = testing::canHoldSignals() ? " held" : "";
    EXPECT_EQ(steps,
              (std::vector<std::string>{"write " + size + held,
                                        "cut " + size + held, "sync" + held}));
    EXPECT_FALSE(testing::signalsAreHeld()) << "released afterwards";
    EXPECT_EQ(folder.read("out.csv"), joined(lines));
    expectOnly({"out.csv"});
  }
}

// A write, a cut or a flush that the system refuses fails the result, and
// the signals are released all the same.
TEST_F(ResultInPlace, ARefusedStepFails) {
  struct Case {
    const char* step;
    Failure::Step failed;
  };
  for (const Case& c : {Case{"write", Failure::Step::Writing},
                        Case{"cut", Failure::Step::Truncating},
                        Case{"sync", Failure::Step::Syncing}}) {
    SCOPED_TRACE(c.step);
    folder.write("out.csv", "old content, longer than the new one\n");
    ScopedFakeSystemCalls fake;
    inAFolderThatTakesNoFile(fake);
    ASSERT_FALSE(openResult("out.csv"));
    const int fd = descriptorOf(result.written());
    const std::string step = c.step;
    fake.calls.onWrite = [&](int to, const void*,
                             size_t) -> std::optional<ssize_t> {
      if (to != fd || step != "write") return std::nullopt;
      errno = ENOSPC;
      return -1;
    };
    fake.calls.onFtruncate = [&](int, std::int64_t) -> std::optional<int> {
      if (step != "cut") return std::nullopt;
      errno = EPERM;
      return -1;
    };
    fake.calls.onSyncFile = [&](int) -> std::optional<int> {
      if (step != "sync") return std::nullopt;
      errno = EIO;
      return -1;
    };
    writeLine("first\n");
    EXPECT_FALSE(result.failure()) << "nothing written before the publication";
    const int error = step == "write" ? ENOSPC : step == "cut" ? EPERM : EIO;
    expectFailure(publishResult(result), c.failed, Failure::Why::System,
                  "out.csv", error);
    EXPECT_FALSE(testing::signalsAreHeld());
  }
}

// A run that stops before the publication leaves the old file exactly as it
// was, however much it wrote.
TEST_F(ResultInPlace, AStopBeforeThePublicationLeavesTheOldFile) {
  folder.write("out.csv", "old content\n");
  ScopedFakeSystemCalls fake;
  inAFolderThatTakesNoFile(fake);
  ASSERT_FALSE(openResult("out.csv"));
  for (const std::string& line : manyLines()) writeLine(line);
  closeChannel(result);
  EXPECT_EQ(folder.read("out.csv"), "old content\n");
  expectOnly({"out.csv"});
}

// A missing result in such a folder cannot be made at all.
TEST_F(ResultInPlace, AMissingResultIsRefused) {
  ScopedFakeSystemCalls fake;
  inAFolderThatTakesNoFile(fake);
  expectRefused(openResult("out.csv"), "out.csv", EACCES);
  expectOnly({});
}

// --- Guards and names that change --------------------------------------------

using ResultGuarding = ResultChannelTest;

TEST_F(ResultGuarding, DataFileAIsRefusedAfterItWasClosed) {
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
// neither file changes. One put at a missing name while the result is made
// beside it is found at the publication, which leaves it as it is.
TEST_F(ResultGuarding, ALinkSwappedInAfterTheCheckIsRefused) {
  struct Case {
    const char* name;
    bool existed;  // else the name was free when it was checked
    Swap swap;
    Failure::Why why;
  };
  constexpr Failure::Why TO_A = Failure::Why::Guarded;
  constexpr Failure::Why TO_B = Failure::Why::OpenOnTheOtherChannel;
  constexpr Failure::Why TAKEN = Failure::Why::NameTaken;
  const Case cases[] = {
      {"ExistingToA", true, Swap::SymbolicLinkToA, TO_A},
      {"ExistingToB", true, Swap::HardLinkToB, TO_B},
      {"MissingToA", false, Swap::SymbolicLinkToA, TAKEN},
      {"MissingToB", false, Swap::HardLinkToB, TAKEN},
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
      // An old result is opened by its name, a missing one made beside it.
      fake.calls.onOpen = [&](const char*, OpenMode) -> std::optional<int> {
        putLink(folder.path(), "out.csv", c.swap);
        return std::nullopt;
      };
      fake.calls.onCreateIn = [&](int, const char*,
                                  bool) -> std::optional<int> {
        if (!c.existed) putLink(folder.path(), "out.csv", c.swap);
        return std::nullopt;
      };
      failure =
          openResultFile(result, out, {.openData = &data, .spared = dataFileA});
    }
    if (!failure) {
      writeLine("first\n");
      failure = publishResult(result);
    }
    expectFailure(failure,
                  c.existed ? Failure::Step::Opening : Failure::Step::Naming,
                  c.why, "out.csv");
    closeChannel(result);
    EXPECT_EQ(folder.read("a.csv"), "K1,a\n");
    EXPECT_EQ(folder.read("b.csv"), "K1,b\n");
    closeChannel(data);
    expectOnly({"a.csv", "b.csv", "out.csv"});
  }
  if (!hasSymbolicLinks()) GTEST_SKIP() << NO_SYMBOLIC_LINKS;
}

// The lock is taken on the file opened; when the name reaches another file
// by then (the file was replaced, or removed), the opening starts over, so
// that the file held is the one the name reaches and holds the lock.
TEST_F(ResultGuarding, ANameThatChangesBeforeTheLockIsOpenedAgain) {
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
    EXPECT_EQ(locks, replaced ? 2 : 1);
    writeLine("first\n");
    EXPECT_FALSE(publishResult(result));
    EXPECT_EQ(folder.read("out.csv"), "first\n");
    removeName(pathOf("new.csv"));
    expectOnly({"out.csv"});
  }
  if (!renaming && !removing) {
    GTEST_SKIP() << HELD_OPEN << "; " << REMOVED_WHILE_OPEN;
  }
  if (!renaming) GTEST_SKIP() << HELD_OPEN << "; the removal checked";
  if (!removing) GTEST_SKIP() << REMOVED_WHILE_OPEN << "; the renaming checked";
}

// A name that keeps reaching other files is given up at last, not tried on
// and on.
TEST_F(ResultGuarding, ANameThatKeepsChangingIsGivenUp) {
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

// A symbolic link at the result's name: the result takes the name of the
// file it leads to, missing or not, which it is made beside; the links
// stay, and a run that ends before the publication leaves nothing.
TEST_F(ResultGuarding, ThroughLinksTheResultReplacesTheFileTheyLeadTo) {
  if (!hasSymbolicLinks()) {
    GTEST_SKIP() << "no symbolic links without privilege here";
  }
  for (const bool oldResult : {false, true}) {
    for (const bool published : {true, false}) {
      SCOPED_TRACE(std::string(oldResult ? "to an old result" : "to nothing") +
                   (published ? ", published" : ", not published"));
      folder.makeFolders("x");
      ASSERT_TRUE(makeSymbolicLink("x/target.csv", pathOf("out.csv")));
      ASSERT_TRUE(makeSymbolicLink("real.csv", pathOf("x/target.csv")));
      if (oldResult) folder.write("x/real.csv", "old\n");
      ASSERT_FALSE(openResult("out.csv"));
      writeLine("first\n");
      if (published) {
        EXPECT_FALSE(publishResult(result));
      } else {
        closeChannel(result);
      }
      EXPECT_TRUE(std::filesystem::is_symlink(pathOf("out.csv")));
      EXPECT_TRUE(std::filesystem::is_symlink(pathOf("x/target.csv")));
      if (published) {
        EXPECT_EQ(folder.read("x/real.csv"), "first\n");
      } else if (oldResult) {
        EXPECT_EQ(folder.read("x/real.csv"), "old\n");
      } else {
        EXPECT_FALSE(folder.exists("x/real.csv"));
      }
      std::set<std::string> names = {"out.csv", "x", "x/target.csv"};
      if (published || oldResult) names.insert("x/real.csv");
      expectOnly(names);
      std::filesystem::remove_all(pathOf("x"));
      removeName(pathOf("out.csv"));
    }
  }
}

// The program's own streams: when standard input, output or error is a
// regular file, the result is never that file, by name or by the file
// opened, and nothing is changed.
TEST_F(ResultGuarding, AStandardStreamThatIsTheResultIsRefused) {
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
TEST_F(ResultGuarding, OnlyALockHeldElsewhereIsRefused) {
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
    expectOnly({"out.csv"});
  }
}

}  // namespace
}  // namespace korven
