// Every way a run ends, told apart by its exit status, and nothing of the
// user's lost on the way (failures_test.cc has the failures one by one).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "e2e/outcome_helpers.h"
#include "support/program_runner.h"

namespace korven::testing {
namespace {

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

}  // namespace
}  // namespace korven::testing
