// Files and the ends of a run, end to end: permissions (as an unprivileged
// user), the names typed, and the end of console input at every read. The
// runs that fail on a file are in failures_test.cc.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "e2e/expected_result.h"
#include "e2e/outcome_helpers.h"
#include "support/expected_texts.h"
#include "support/failure_report.h"
#include "support/program_runner.h"
#include "support/stack_frames.h"
#include "support/test_system.h"

namespace korven::testing {
namespace {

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

// Where the folder takes no new file but the old result may be written,
// the old result is rewritten where it is (the one case where a failed run
// can damage it); the run leaves nothing else behind.
TEST(Permissions, InAFolderThatTakesNoFileTheOldResultIsRewrittenInPlace) {
  if (!hasFileModes()) GTEST_SKIP() << NO_FILE_MODES;
  if (!canRunAsAnotherUser()) GTEST_SKIP() << "cannot run as another user";
  TempFolder folder;
  folder.makeFolders("out");
  folder.write("a.csv", "K1,x\n");
  folder.write("out/b.csv", "K1,y\n");
  folder.write("out/b.KORVEN.csv", std::string(5000, 'o') + "\n");
  std::filesystem::permissions(folder.pathOf("out/b.KORVEN.csv"),
                               static_cast<std::filesystem::perms>(0666));
  std::filesystem::permissions(folder.pathOf("out"),
                               static_cast<std::filesystem::perms>(0555));
  const RunResult run = runUnprivileged(folder, "a.csv\nout/b.csv\n\n");
  std::filesystem::permissions(folder.pathOf("out"),
                               static_cast<std::filesystem::perms>(0777));
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(folder.read("out/b.KORVEN.csv"),
            expectedResult("a.csv", "out/b.csv", {{"K1", "x"}}, {{"K1", "y"}},
                           "out/b.KORVEN.csv")
                .resultFile);
  EXPECT_EQ(namesBelow(folder.pathOf("out")),
            (std::set<std::string>{"b.csv", "b.KORVEN.csv"}));
}

// NUL is an empty data file, as /dev/null is (failures_test.cc has the
// other device names, refused at their opening).
TEST(DeviceNames, NulIsAnEmptyDataFile) {
  if (!hasDeviceNames()) GTEST_SKIP() << "no device names in every folder here";
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  const RunResult run = runProgram(folder, {.input = answers("NUL", "a.csv")});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(contains(run.output, countAText(0)));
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
  const RunResult run =
      runProgram(folder, {.input = "\"名簿 1.csv\"\n'点数.csv'\n\n"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(contains(run.output, resultNameText("点数.KORVEN.csv")));
  EXPECT_EQ(folder.read("点数.KORVEN.csv"),
            expectedResult("名簿 1.csv", "点数.csv", {{"K1", "x"}},
                           {{"K1", "y"}}, "点数.KORVEN.csv")
                .resultFile);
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

// A result made from another data file B whose name has the same part up
// to its first dot is not replaced: the run refuses at the opening, before
// the result's name is shown, and nothing changes. The same B again, the
// same B in another folder, and a file that is no result are replaced.
TEST(Names, AResultOfAnotherBIsNotReplaced) {
  struct Case {
    const char* name;
    std::string earlierB;  // the B the earlier run was given
    std::string thisB;
    bool refused;
    std::string shownB = {};  // how the refusal names the earlier B
  };
  const Case cases[] = {
      {"AnotherB", "R6.1学期点数.csv", "R6.2学期点数.csv", true,
       "R6.1学期点数.csv"},
      {"TheSameBAgain", "R6.1学期点数.csv", "R6.1学期点数.csv", false},
      {"TheSameBInAnotherFolder", "R6.1学期点数.csv", "./R6.1学期点数.csv",
       false},
      {"AControlCharacterInTheEarlierName", "R6.1\x1b[2J.csv",
       "R6.2学期点数.csv", true, "R6.1?[2J.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!hasControlCharactersInNames() &&
        c.earlierB.find('\x1b') != std::string::npos) {
      continue;
    }
    TempFolder folder;
    folder.write("a.csv", "K1,x\n");
    folder.write(c.earlierB, "K1,1\n");
    folder.write("R6.2学期点数.csv", "K1,2\n");
    ASSERT_EQ(
        runProgram(folder, {.input = answers("a.csv", c.earlierB)}).exitStatus,
        0);
    const std::string earlier = folder.read("R6.KORVEN.csv");
    const RunResult run =
        runProgram(folder, {.input = answers("a.csv", c.thisB)});
    if (c.refused) {
      EXPECT_EQ(run.exitStatus, 1) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(run.output, upToPromptB(1) + resultOfAnotherBText(
                                                 "R6.KORVEN.csv", c.shownB));
      EXPECT_EQ(folder.read("R6.KORVEN.csv"), earlier);
    } else {
      EXPECT_EQ(run.exitStatus, 0) << run.errors;
      const std::string folderOfB = c.thisB.substr(0, c.thisB.rfind('/') + 1);
      EXPECT_TRUE(
          contains(run.output, resultNameText(folderOfB + "R6.KORVEN.csv")));
      EXPECT_TRUE(run.output.ends_with(finishedText()));
    }
  }
}

// A result opened and saved again by a spreadsheet: its lines ended by
// CR LF, or its rows filled with commas to the widest row's columns.
std::string savedWithCrLf(const std::string& text) {
  std::string saved;
  for (const char c : text) {
    if (c == '\n') saved += '\r';
    saved += c;
  }
  return saved;
}
std::string savedWithFilledRows(const std::string& text) {
  std::string saved;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos;
       start = lf + 1) {
    std::string line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    saved += line +
             std::string(line.find(',') == std::string::npos ? 3 : 0, ',') +
             (text[lf - 1] == '\r' ? "\r\n" : "\n");
  }
  return saved + text.substr(start);
}

// A result saved again by a spreadsheet is still known for what it is: the
// run for another B is refused with the three lines, and the result stays
// as the spreadsheet saved it.
TEST(Names, AResultSavedAgainIsStillNotReplacedForAnotherB) {
  struct Case {
    const char* name;
    std::string (*save)(const std::string&);
  };
  const Case cases[] = {{"CrLf", savedWithCrLf},
                        {"FilledRows", savedWithFilledRows},
                        {"Both", [](const std::string& text) {
                           return savedWithFilledRows(savedWithCrLf(text));
                         }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("a.csv", "K1,x\n");
    folder.write("R6.1学期点数.csv", "K1,1\n");
    folder.write("R6.2学期点数.csv", "K1,2\n");
    ASSERT_EQ(
        runProgram(folder, {.input = answers("a.csv", "R6.1学期点数.csv")})
            .exitStatus,
        0);
    const std::string saved = c.save(folder.read("R6.KORVEN.csv"));
    ASSERT_NE(saved, folder.read("R6.KORVEN.csv"));
    folder.write("R6.KORVEN.csv", saved);
    const RunResult run =
        runProgram(folder, {.input = answers("a.csv", "R6.2学期点数.csv")});
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output,
              upToPromptB(1) +
                  resultOfAnotherBText("R6.KORVEN.csv", "R6.1学期点数.csv"));
    EXPECT_EQ(folder.read("R6.KORVEN.csv"), saved);
  }
}

// Results travel between Windows and Linux on shared drives: the file name
// of B is what follows the last "/" or "\" on every system. A result made
// on Windows from 実行\xp\点数.csv is replaced by the run for 点数.csv, and
// one made from 成績/点数.csv too; one made from 実行\xp\別.csv is not.
TEST(Names, AResultMadeOnAnotherSystemIsKnownByItsFileName) {
  struct Case {
    std::string earlierB;
    bool refused;
    std::string shownB = {};
  };
  for (const Case& c :
       {Case{"実行\\xp\\点数.csv", false}, Case{"成績/点数.csv", false},
        Case{"..\\成績/xp\\点数.csv", false},
        Case{"実行\\xp\\点数.1.csv", true, "点数.1.csv"}}) {
    SCOPED_TRACE(c.earlierB);
    TempFolder folder;
    folder.write("a.csv", "K1,x\n");
    folder.write("点数.csv", "K1,2\n");
    const std::string earlier =
        expectedResult("C:\\名簿.csv", c.earlierB, {{"K1", "y"}}, {{"K1", "1"}},
                       "実行\\xp\\点数.KORVEN.csv")
            .resultFile;
    folder.write("点数.KORVEN.csv", earlier);
    const RunResult run =
        runProgram(folder, {.input = answers("a.csv", "点数.csv")});
    if (c.refused) {
      EXPECT_EQ(run.exitStatus, 1) << run.errors;
      EXPECT_EQ(run.output, upToPromptB(1) + resultOfAnotherBText(
                                                 "点数.KORVEN.csv", c.shownB));
      EXPECT_EQ(folder.read("点数.KORVEN.csv"), earlier);
    } else {
      EXPECT_EQ(run.exitStatus, 0) << run.errors;
      EXPECT_EQ(folder.read("点数.KORVEN.csv"),
                expectedResult("a.csv", "点数.csv", {{"K1", "x"}},
                               {{"K1", "2"}}, "点数.KORVEN.csv")
                    .resultFile);
    }
  }
}

// The refusal shows the result's name and the other B's as the console may
// show them: control characters as "?".
TEST(Names, TheRefusalShowsControlCharactersInNamesAsQuestionMarks) {
  if (!hasControlCharactersInNames()) GTEST_SKIP() << "no such names here";
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("R6\x1b[2J.1.csv", "K1,1\n");
  folder.write("R6\x1b[2J.2.csv", "K1,2\n");
  ASSERT_EQ(runProgram(folder, {.input = answers("a.csv", "R6\x1b[2J.1.csv")})
                .exitStatus,
            0);
  const RunResult run =
      runProgram(folder, {.input = answers("a.csv", "R6\x1b[2J.2.csv")});
  EXPECT_EQ(run.exitStatus, 1) << run.errors;
  EXPECT_EQ(run.output,
            upToPromptB(1) +
                resultOfAnotherBText("R6?[2J.KORVEN.csv", "R6?[2J.1.csv"));
}

// The old result's first bytes tell whether it was made from another B: a
// read of them that the system refuses fails the run (status 2, the
// report), before the result's name is shown, and the old result stays.
// Every read of the run is failed in turn through the seam; those of the
// old result are the ones whose report names the result file.
TEST(Names, ARefusedReadOfTheOldResultFailsTheRun) {
  const auto makeFolder = [](TempFolder& folder) {
    folder.write("a.csv", "K1,x\n");
    folder.write("b.csv", "K1,y\n");
    // A result of this very B, which an untroubled run replaces.
    folder.write("b.KORVEN.csv", expectedResult("a.csv", "b.csv", {{"K1", "o"}},
                                                {{"K1", "p"}}, "b.KORVEN.csv")
                                     .resultFile);
  };
  int reads = 0;
  {
    TempFolder folder;
    makeFolder(folder);
    const RunResult run =
        runProgram(folder, {.input = answers("a.csv", "b.csv"),
                            .arguments = {"--log", folder.pathOf(".calls")},
                            .program = Program::FaultProbe});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const std::string log = folder.read(".calls");
    for (std::size_t at = 0; (at = log.find("read\n", at)) != std::string::npos;
         at += 5) {
      reads += at == 0 || log[at - 1] == '\n' ? 1 : 0;
    }
  }
  const std::string place =
      placeOf(SUBJECT_RESULT_FILE, READING, "b.KORVEN.csv");
  int ofTheOldResult = 0;
  for (int read = 1; read <= reads; ++read) {
    TempFolder folder;
    makeFolder(folder);
    const std::string old = folder.read("b.KORVEN.csv");
    const RunResult run = runProgram(
        folder, {.input = answers("a.csv", "b.csv"),
                 .arguments = {"--fail", "read", std::to_string(read)},
                 .program = Program::FaultProbe});
    if (!contains(run.errors, place)) continue;
    SCOPED_TRACE("read " + std::to_string(read) + " of " +
                 std::to_string(reads));
    ++ofTheOldResult;
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.errors.starts_with("korven: " + place +
                                       "\nkorven: error: " + systemText(EIO) +
                                       "\n\nError termination. Backtrace:\n"))
        << run.errors;
    EXPECT_EQ(run.output, upToPromptB(1));
    EXPECT_EQ(folder.read("b.KORVEN.csv"), old);
  }
  EXPECT_GE(ofTheOldResult, 1) << "no read of the old result among " << reads;
}

// A file at the result's name that no run of the program made is replaced
// as before, whatever its name says.
TEST(Names, AFileThatIsNoResultIsReplaced) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("R6.2学期点数.csv", "K1,2\n");
  folder.write("R6.KORVEN.csv", "番号,点\nK1,1\n");
  const RunResult run =
      runProgram(folder, {.input = answers("a.csv", "R6.2学期点数.csv")});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(folder.read("R6.KORVEN.csv"),
            expectedResult("a.csv", "R6.2学期点数.csv", {{"K1", "x"}},
                           {{"K1", "2"}}, "R6.KORVEN.csv")
                .resultFile);
}

// A wait for Return takes at most the room of one answer (1024 bytes) of
// an input that brings no line end, and then ends as a Return would: the
// run ends although the input stays open, after the final text and after
// the text of a name without a dot.
TEST(Waits, InputWithoutALineEndEndsTheWaitAfterTheRoomOfAnAnswer) {
  struct Case {
    const char* wait;
    std::string answers;
    std::string shownLast;
  };
  for (const Case& c : {Case{"FinalWait", "a.csv\nb.csv\n", finishedText()},
                        Case{"NoDotWait", "a.csv\nbfile\n", noDotText()}}) {
    SCOPED_TRACE(c.wait);
    TempFolder folder;
    folder.write("a.csv", "K1\n");
    folder.write("b.csv", "K1\n");
    folder.write("bfile", "K1\n");
    RunningProgram program(folder);
    program.type(c.answers + std::string(1030, 'x'));
    ASSERT_TRUE(program.readUntil(c.shownLast)) << program.output();
    // The output ends when the program does, with the input still open:
    // long before the time the read would wait for more.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(program.readUntil("nothing more is shown", 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - asked,
              std::chrono::seconds(20))
        << "the wait did not end by itself";
    const RunResult run = program.wait();
    EXPECT_EQ(run.exitStatus, c.wait == std::string("FinalWait") ? 0 : 1)
        << run.errors;
    EXPECT_TRUE(run.output.ends_with(c.shownLast));
  }
}

}  // namespace
}  // namespace korven::testing
