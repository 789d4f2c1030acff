// Files and the ends of a run, end to end: permissions (as an unprivileged
// user), links, a full disk, and the end of console input at every read.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/expected_result.h"
#include "e2e/expected_texts.h"
#include "e2e/outcome_helpers.h"
#include "support/program_runner.h"
#include "support/stack_frames.h"

namespace korven::testing {
namespace {

// On Windows a mode without write permission makes the file read-only.
void setMode(const TempFolder& folder, const std::string& name,
             std::filesystem::perms mode) {
  std::error_code error;
  std::filesystem::permissions(folder.pathOf(name), mode, error);
  ASSERT_FALSE(error) << error.message();
}

constexpr auto READ_ONLY = static_cast<std::filesystem::perms>(0444);

constexpr const char* NO_FILE_MODES =
    "Windows has no permission bits beyond read-only, and no umask";

// Runs where the files' permissions bind the program: as the user "nobody"
// on POSIX systems (root passes every check), and on Windows as the test's
// own user, for whom a read-only file is as read-only as for everybody.
RunResult runUnprivileged(const TempFolder& folder, const std::string& input) {
  return runProgram(
      folder, {.input = input, .asUnprivilegedUser = canRunAsAnotherUser()});
}

TEST(Permissions, ReadableButNotWritableDataFileLoads) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("b.csv", "K1,y\n");
  setMode(folder, "a.csv", READ_ONLY);
  setMode(folder, "b.csv", READ_ONLY);
  const RunResult run = runUnprivileged(folder, "a.csv\nb.csv\n\n");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1", "x"}}, {{"K1", "y"}},
                           "b.KORVEN.csv")
                .resultFile);
}

TEST(Permissions, UnreadableDataFileFails) {
  if (!hasFileModes()) GTEST_SKIP() << NO_FILE_MODES;
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  // Writable, not readable.
  setMode(folder, "a.csv", static_cast<std::filesystem::perms>(0222));
  const RunResult run = runUnprivileged(folder, "a.csv\n");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, openingTexts());
  EXPECT_TRUE(
      contains(run.errors, "Cannot open file 'a.csv': Permission denied"))
      << run.errors;
}

TEST(Permissions, DirectoryAsDataFileFails) {
  TempFolder folder;
  std::filesystem::create_directory(folder.pathOf("dir.csv"));
  const RunResult run = runUnprivileged(folder, "dir.csv\n");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(
      contains(run.errors, "Cannot open file 'dir.csv': Is a directory"))
      << run.errors;
}

// The user may read the old result file but not write it: B is loaded, and
// the first line of the header ends the run; the file is unchanged.
TEST(Permissions, ReadOnlyResultFileEndsTheRunAtItsFirstLine) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("b.csv", "K1,y\n");
  folder.write("b.KORVEN.csv", "old result\n");
  setMode(folder, "b.KORVEN.csv", READ_ONLY);
  const RunResult run = runUnprivileged(folder, "a.csv\nb.csv\n\n");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, openingTexts() + countAText(1) + promptB() +
                            resultNameText("b.KORVEN.csv") + countBText(1));
  EXPECT_TRUE(contains(run.errors, "Cannot write to file opened for READ"))
      << run.errors;
  EXPECT_EQ(folder.read("b.KORVEN.csv"), "old result\n");
}

TEST(Permissions, ResultFileThatCannotBeCreatedFailsBeforeItsName) {
  if (!hasFileModes()) GTEST_SKIP() << NO_FILE_MODES;
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  std::filesystem::create_directory(folder.pathOf("closed"));
  folder.write("closed/b.csv", "K1,y\n");
  setMode(folder, "closed", static_cast<std::filesystem::perms>(0555));
  const RunResult run = runUnprivileged(folder, "a.csv\nclosed/b.csv\n\n");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, openingTexts() + countAText(1) + promptB());
  EXPECT_TRUE(contains(
      run.errors, "Cannot open file 'closed/b.KORVEN.csv': Permission denied"))
      << run.errors;
  EXPECT_FALSE(folder.exists("closed/b.KORVEN.csv"));
}

TEST(Permissions, NewResultFileGetsTheUmaskMode) {
  if (!hasFileModes()) GTEST_SKIP() << NO_FILE_MODES;
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.csv", "K1\n");
  const int old = setUmask(027);
  const RunResult run = runProgram(folder, {.input = "a.csv\nb.csv\n\n"});
  setUmask(old);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(
      std::filesystem::status(folder.pathOf("b.KORVEN.csv")).permissions(),
      static_cast<std::filesystem::perms>(0640));
}

// The result name reaches data file B through a symbolic link.
TEST(SameFile, ThroughASymbolicLinkIsRefused) {
  if (!hasSymbolicLinks()) {
    GTEST_SKIP() << "Windows lets only privileged users make symbolic links";
  }
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("c.csv", "K1\n");
  std::filesystem::create_symlink("c.csv", folder.pathOf("c.KORVEN.csv"));
  const RunResult run = runProgram(folder, {.input = "a.csv\nc.csv\n\n"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(contains(run.errors, "File already opened in another unit"))
      << run.errors;
  EXPECT_EQ(folder.read("c.csv"), "K1\n");
}

// The result name is a second name of data file B: only the file's identity
// shows that both are one file.
TEST(SameFile, ThroughAHardLinkIsRefused) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("c.csv", "K1,c\n");
  std::filesystem::create_hard_link(folder.pathOf("c.csv"),
                                    folder.pathOf("c.KORVEN.csv"));
  const RunResult run = runProgram(folder, {.input = "a.csv\nc.csv\n\n"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(contains(run.errors, "File already opened in another unit"))
      << run.errors;
  EXPECT_EQ(folder.read("c.csv"), "K1,c\n");
}

TEST(FullDisk, ResultFileOnDevFullFails) {
  if (!hasFullDevice()) GTEST_SKIP() << "the system has no /dev/full";
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.csv", "K1\n");
  std::filesystem::create_symlink("/dev/full", folder.pathOf("b.KORVEN.csv"));
  const RunResult run = runProgram(folder, {.input = "a.csv\nb.csv\n\n"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(contains(run.errors, "No space left on device")) << run.errors;
  EXPECT_FALSE(contains(run.output, "終了しました"))
      << "no closing text after a failure";
}

// A result file that another program holds open, as a spreadsheet holds
// the file it shows, is no read-only file: the report gives the system's
// own words for it, which tell the user to close it there, and the file is
// left as it was.
TEST(HeldResultFile, IsReportedInTheSystemsWords) {
  if (!hasSharingModes()) {
    GTEST_SKIP() << "opening a file here never keeps others from writing it";
  }
  for (const bool shareReading : {true, false}) {
    SCOPED_TRACE(shareReading ? "reading shared" : "nothing shared");
    TempFolder folder;
    folder.write("a.csv", "K1\n");
    folder.write("b.csv", "K1\n");
    folder.write("b.KORVEN.csv", "old result\n");
    RunResult run;
    {
      const HeldFile held(folder.pathOf("b.KORVEN.csv"), shareReading);
      run = runProgram(folder, {.input = "a.csv\nb.csv\n\n"});
    }
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.errors,
                         "korven: error: Cannot open file "
                         "'b.KORVEN.csv': " +
                             fileInUseText() + "\n"))
        << run.errors;
    EXPECT_FALSE(contains(run.errors, "opened for READ")) << run.errors;
    EXPECT_FALSE(contains(run.output, resultNameText("b.KORVEN.csv")));
    EXPECT_EQ(folder.read("b.KORVEN.csv"), "old result\n");
  }
}

// A device's name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or
// without an extension) names no file on Windows: as a data file it would
// read from a port or block for good, as B it would send the result to a
// device and report it saved. Each is refused at its opening; NUL itself
// is an empty data file, as /dev/null is.
TEST(DeviceNames, AreRefusedAtTheirOpening) {
  if (!hasDeviceNames()) GTEST_SKIP() << "no device names in every folder here";
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  for (const std::string name :
       {"aux.csv", "com1.csv", "CON", "lpt9.txt", "Prn", "sub/nul.csv",
        "nul.csv", "NUL.tar.gz"}) {
    SCOPED_TRACE(name);
    const bool atB = name.find("nul") != std::string::npos ||
                     name.find("NUL") != std::string::npos;
    const RunResult run = runProgram(
        folder,
        {.input = atB ? answers("a.csv", name) : answers(name, "b.csv")});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.errors, "Cannot open file '" + name +
                                         "': Is the name of a device on "
                                         "Windows"))
        << run.errors;
  }
  const RunResult run = runProgram(folder, {.input = answers("NUL", "a.csv")});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(contains(run.output, countAText(0)));
}

TEST(Names, EmptyAnswerIsAMissingFile) {
  TempFolder folder;
  const RunResult run = runProgram(folder, {.input = "\n"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(
      contains(run.errors, "Cannot open file '': No such file or directory"))
      << run.errors;
}

TEST(Names, LeadingBlanksArePartOfTheNameTrailingOnesAreNot) {
  TempFolder folder;
  folder.write("  a.csv", "K1\n");
  folder.write("b.csv", "K1\n");
  const RunResult run =
      runProgram(folder, {.input = "  a.csv   \nb.csv\t\n\n"});
  EXPECT_EQ(run.exitStatus, 2);  // the tab stays: "b.csv\t" does not exist
  EXPECT_TRUE(contains(run.output, countAText(1)));
  EXPECT_TRUE(contains(run.errors,
                       "Cannot open file 'b.csv\t': No such file or directory"))
      << run.errors;
}

// A relative path of exactly `length` bytes that ends in `fileName`, its
// folders made in `folder`: file names are at most 255 bytes, so a long
// name is a path through folders.
std::string pathOfLength(const TempFolder& folder, std::size_t length,
                         const std::string& fileName) {
  std::string path;
  while (path.size() + fileName.size() < length) {
    const std::size_t room = length - fileName.size() - path.size();
    // A folder name and its slash; never leave room for less than one.
    std::size_t part = std::min<std::size_t>(200, room - 1);
    if (room - (part + 1) == 1) --part;
    path += std::string(part, 'd') + "/";
    folder.makeFolders(path);
  }
  return path + fileName;
}

// An answer with content beyond byte 1024 is refused at either prompt: its
// first 1024 bytes name an existing file that must not be opened instead.
TEST(Names, LongAnswerIsRefusedAtEitherPrompt) {
  TempFolder folder;
  const std::string name = pathOfLength(folder, 1024, "n");
  ASSERT_EQ(name.size(), 1024U);
  folder.write(name, "K1\n");
  folder.write("a.csv", "K1\n");
  const std::string cutB = name.substr(0, 1022) + ".c";
  folder.write(cutB, "K1\n");
  for (const bool atB : {false, true}) {
    SCOPED_TRACE(atB ? "PromptB" : "PromptA");
    const std::string typedName =
        atB ? name.substr(0, 1022) + ".csv" : name + "rest-of-line";
    const std::string input =
        atB ? "a.csv\n" + typedName + "\n\n" : typedName + "\nb.csv\n\n";
    const RunResult run = runProgram(folder, {.input = input});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output,
              atB ? openingTexts() + countAText(1) + promptB() + longNameText()
                  : openingTexts() + longNameText());
    EXPECT_FALSE(folder.exists(name.substr(0, 1022) + ".KORVEN.csv"));
  }
}

// Blanks beyond byte 1024 are filler; a lone CR after a full answer ends it
// and does not swallow the next answer.
TEST(Names, FullAnswerEndedByALoneCr) {
  TempFolder folder;
  const std::string name = pathOfLength(folder, 1024, "a.csv");
  folder.write(name, "K1\n");
  folder.write("b.csv", "K1\n");
  const RunResult run = runProgram(folder, {.input = name + "   \rb.csv\r\r"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult(name, "b.csv", {{"K1"}}, {{"K1"}}, "b.KORVEN.csv")
                .resultFile);
}

// A name as long as a real path is taken whole, in the header too, and
// its result is made beside it.
TEST(Names, ThreeHundredByteNamesAreTaken) {
  TempFolder folder;
  const std::string nameA = pathOfLength(folder, 300, "名簿.csv");
  const std::string nameB = pathOfLength(folder, 300, "点数.csv");
  folder.write(nameA, "K1,x\n");
  folder.write(nameB, "K1,y\n");
  const RunResult run =
      runProgram(folder, {.input = nameA + "\n" + nameB + "\n\n"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  const std::string resultName = nameB.substr(0, 300 - 3) + "KORVEN.csv";
  EXPECT_TRUE(contains(run.output, resultNameText(resultName)));
  EXPECT_EQ(folder.read(resultName), expectedResult(nameA, nameB, {{"K1", "x"}},
                                                    {{"K1", "y"}}, resultName)
                                         .resultFile);
}

// Dropping a file onto a console window types its path in quotes (on
// Linux terminals in single quotes): the name is what stands between them.
TEST(Names, QuotesAroundANameAreDropped) {
  TempFolder folder;
  folder.write("名簿 1.csv", "K1,x\n");
  folder.write("点数.csv", "K1,y\n");
  struct Case {
    std::string answerA;
    std::string answerB;
  };
  for (const Case& c : {Case{"\"名簿 1.csv\"", "'点数.csv'"},
                        Case{"'名簿 1.csv  '  ", "\"点数.csv\"\t"}}) {
    SCOPED_TRACE(c.answerA + " / " + c.answerB);
    const RunResult run =
        runProgram(folder, {.input = c.answerA + "\n" + c.answerB + "\n\n"});
    if (c.answerB.back() == '\t') {
      // The tab is content: the quotes do not enclose the name.
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_TRUE(contains(run.errors, "Cannot open file '\"点数.csv\"\t'"))
          << run.errors;
      continue;
    }
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(contains(run.output, resultNameText("点数.KORVEN.csv")));
    EXPECT_EQ(folder.read("点数.KORVEN.csv"),
              expectedResult("名簿 1.csv", "点数.csv", {{"K1", "x"}},
                             {{"K1", "y"}}, "点数.KORVEN.csv")
                  .resultFile);
  }
}

// Blanks before a quote keep the quotes: they are part of the name then.
TEST(Names, LeadingBlanksKeepTheQuotes) {
  TempFolder folder;
  const RunResult run = runProgram(folder, {.input = " \"a.csv\"\n"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(contains(run.errors, "Cannot open file ' \"a.csv\"'"))
      << run.errors;
}

// The result is made beside data file B, whatever dots its folders have.
TEST(Names, ResultBesideBInAFolderWithADot) {
  TempFolder folder;
  folder.makeFolders("R6.1学期/x.y");
  folder.write("a.csv", "K1\n");
  folder.write("R6.1学期/x.y/点数.csv", "K1\n");
  const RunResult run =
      runProgram(folder, {.input = "a.csv\n./R6.1学期/x.y/点数.csv\n\n"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(folder.exists("R6.1学期/x.y/点数.KORVEN.csv"));
  EXPECT_FALSE(folder.exists(".KORVEN.csv"));
  EXPECT_FALSE(folder.exists("R6.KORVEN.csv"));
}

struct InputEnd {
  const char* name;
  std::string input;
  int exitStatus;
  bool resultComplete;
};

class EndOfConsoleInput : public ::testing::TestWithParam<InputEnd> {};

// The end of console input at a prompt is a failure; at a wait it ends the
// wait as a Return would, and the run ends as it would have then.
TEST_P(EndOfConsoleInput, EndsTheRunAsItsPlaceSays) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.csv", "K1\n");
  folder.write("bfile", "K1\n");
  for (const Channel kind : {Channel::Pipe, Channel::RegularFile}) {
    const RunResult run =
        runProgram(folder, {.input = GetParam().input, .inputKind = kind});
    EXPECT_EQ(run.exitStatus, GetParam().exitStatus);
    if (GetParam().exitStatus == 2) {
      EXPECT_TRUE(contains(run.errors, "End of file")) << run.errors;
      EXPECT_TRUE(contains(run.errors, "stdin")) << run.errors;
      EXPECT_TRUE(contains(
          run.errors, "Error termination. Backtrace:\n" + backtraceStart()))
          << run.errors;
    } else {
      EXPECT_EQ(run.errors, "");
    }
    if (GetParam().resultComplete) {
      EXPECT_TRUE(run.output.ends_with(finishedText()));
      EXPECT_EQ(
          folder.read("b.KORVEN.csv"),
          expectedResult("a.csv", "b.csv", {{"K1"}}, {{"K1"}}, "b.KORVEN.csv")
              .resultFile);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, EndOfConsoleInput,
    ::testing::Values(InputEnd{"PromptA", "", 2, false},
                      InputEnd{"PromptB", "a.csv\n", 2, false},
                      InputEnd{"NoDotWait", "a.csv\nbfile\n", 1, false},
                      InputEnd{"FinalWait", "a.csv\nb.csv\n", 0, true},
                      InputEnd{"FinalWaitAfterSomeText", "a.csv\nb.csv\ntyped",
                               0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndOfConsoleInput, AnswerWithoutLineEndIsTaken) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  const RunResult run = runProgram(folder, {.input = "a.csv"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, openingTexts() + countAText(1) + promptB());
}

}  // namespace
}  // namespace korven::testing
