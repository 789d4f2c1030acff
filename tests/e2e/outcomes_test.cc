// Every way a run ends, told apart by its exit status, and nothing of the
// user's lost on the way: the result file never overwrites data file A, and
// the first line of a failure report names the failed step.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "e2e/expected_result.h"
#include "e2e/outcome_helpers.h"
#include "support/expected_texts.h"
#include "support/program_runner.h"

namespace korven::testing {
namespace {

// --- Exit statuses --------------------------------------------------------

struct Outcome {
  const char* name;
  std::function<void(const TempFolder&)> prepare;
  std::string input;
  int exitStatus;
  bool reportWritten;  // else standard error stays empty
};

void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

void twoFiles(const TempFolder& folder, const std::string& a,
              const std::string& b) {
  folder.write("a.csv", a);
  folder.write("b.csv", b);
  folder.write("b.KORVEN.csv", "old result\n");
}

const Outcome OUTCOMES[] = {
    {"ResultWritten", [](auto& f) { twoFiles(f, "K1\n", "K1\n"); },
     answers("a.csv", "b.csv"), 0, false},
    {"EndOfInputAtTheFinalWait", [](auto& f) { twoFiles(f, "K1\n", "K1\n"); },
     "a.csv\nb.csv\n", 0, false},
    {"OverCapacity",
     [](auto& f) {
       std::string lines;
       for (int i = 0; i < 3000; ++i) lines += "K" + std::to_string(i) + "\n";
       twoFiles(f, lines, "K1\n");
     },
     answers("a.csv", "b.csv"), 1, false},
    {"NoDotInB",
     [](auto& f) {
       twoFiles(f, "K1\n", "K1\n");
       f.write("bfile", "K1\n");
     },
     answers("a.csv", "bfile"), 1, false},
    {"LineTooLong",
     [](auto& f) { twoFiles(f, "K1\n", "K1," + std::string(80, 'x') + "\n"); },
     answers("a.csv", "b.csv"), 1, false},
    {"FieldTooLong",
     [](auto& f) { twoFiles(f, "K1," + std::string(41, 'x') + "\n", "K1\n"); },
     answers("a.csv", "b.csv"), 1, false},
    {"TooManyFields", [](auto& f) { twoFiles(f, "K1\n", "K1,2,3,4,5,6,7\n"); },
     answers("a.csv", "b.csv"), 1, false},
    {"NameTooLong", [](auto& f) { twoFiles(f, "K1\n", "K1\n"); },
     answers(std::string(1025, 'a'), "b.csv"), 1, false},
    {"MissingDataFile", [](auto& f) { twoFiles(f, "K1\n", "K1\n"); },
     answers("a.csv", "missing.csv"), 2, true},
    {"EndOfInputAtAPrompt", [](auto& f) { twoFiles(f, "K1\n", "K1\n"); },
     "a.csv\n", 2, true},
};

class ExitStatus : public ::testing::TestWithParam<Outcome> {};

// 0: the result was written. 1: the input was refused, with the reason on
// the console, nothing on standard error, and an old result left as it
// was. 2: a failure, with its report.
TEST_P(ExitStatus, TellsTheOutcome) {
  const Outcome& c = GetParam();
  TempFolder folder;
  c.prepare(folder);
  const RunResult run = runProgram(folder, {.input = c.input});
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_EQ(run.errors.empty(), !c.reportWritten) << run.errors;
  if (c.exitStatus != 0) {
    EXPECT_EQ(folder.read("b.KORVEN.csv"), "old result\n");
  } else {
    EXPECT_NE(folder.read("b.KORVEN.csv"), "old result\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ExitStatus, ::testing::ValuesIn(OUTCOMES),
                         [](const auto& info) { return info.param.name; });

// --- The result file is never data file A ---------------------------------

struct LinkToA {
  const char* name;
  std::function<void(const TempFolder&)> makeResultName;  // b.KORVEN.csv
  const char* nameA;
  bool needsSymbolicLinks = false;
};

void PrintTo(const LinkToA& c, std::ostream* os) { *os << c.name; }

const LinkToA LINKS_TO_A[] = {
    // An earlier result reused as data file A.
    {"SameName", [](auto&) {}, "b.KORVEN.csv"},
    {"SymbolicLink",
     [](auto& f) {
       std::filesystem::create_symlink("a.csv", f.pathOf("b.KORVEN.csv"));
     },
     "a.csv", true},
    {"HardLink",
     [](auto& f) {
       std::filesystem::create_hard_link(f.pathOf("a.csv"),
                                         f.pathOf("b.KORVEN.csv"));
     },
     "a.csv"},
};

class ResultIsDataFileA : public ::testing::TestWithParam<LinkToA> {};

TEST_P(ResultIsDataFileA, IsRefusedAndNothingChanges) {
  const LinkToA& c = GetParam();
  if (c.needsSymbolicLinks && !hasSymbolicLinks()) {
    GTEST_SKIP() << "the system lets only privileged users make symbolic links";
  }
  TempFolder folder;
  const std::string dataA = "K1,x\nK2,y\n";
  folder.write(c.nameA, dataA);
  folder.write("b.csv", "K1,p\n");
  c.makeResultName(folder);
  const RunResult run =
      runProgram(folder, {.input = answers(c.nameA, "b.csv")});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, upToPromptB(2)) << "no ResultNameText";
  EXPECT_TRUE(
      contains(run.errors,
               "korven: 結果ファイルを開けませんでした\nkorven: error: The "
               "result file is data file A, which is never overwritten\n"))
      << run.errors;
  EXPECT_EQ(folder.read(c.nameA), dataA);
  EXPECT_EQ(folder.read("b.KORVEN.csv"), dataA);
  EXPECT_EQ(folder.read("b.csv"), "K1,p\n");
}

INSTANTIATE_TEST_SUITE_P(Links, ResultIsDataFileA,
                         ::testing::ValuesIn(LINKS_TO_A),
                         [](const auto& info) { return info.param.name; });

// --- The first line of the failure report ---------------------------------

struct FirstLine {
  const char* name;
  std::string input;
  std::string line;  // after "korven: "
};

void PrintTo(const FirstLine& c, std::ostream* os) { *os << c.name; }

const FirstLine FIRST_LINES[] = {
    {"OpeningA", "missing.csv\n", "データファイルＡを開けませんでした"},
    {"OpeningB", "a.csv\nmissing.csv\n", "データファイルＢを開けませんでした"},
    {"ReadingNameB", "a.csv\n",
     "データＢのファイル名を読めませんでした（ファイル 'stdin'）"},
    {"OpeningResult", "a.csv\nsub/b.csv\n", "結果ファイルを開けませんでした"},
};

class FailureReportFirstLine : public ::testing::TestWithParam<FirstLine> {};

// The failed step in the program's own words, as the rest of the dialogue.
TEST_P(FailureReportFirstLine, NamesTheFailedStep) {
  const FirstLine& c = GetParam();
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  std::filesystem::create_directory(folder.pathOf("sub"));
  folder.write("sub/b.csv", "K1\n");
  std::filesystem::create_directory(folder.pathOf("sub/b.KORVEN.csv"));
  const RunResult run = runProgram(folder, {.input = c.input});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(run.errors.starts_with("korven: " + c.line + "\nkorven: error: "))
      << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Steps, FailureReportFirstLine,
                         ::testing::ValuesIn(FIRST_LINES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korven::testing
