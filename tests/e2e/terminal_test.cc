// The program on a pseudo-terminal, as a user at a terminal meets it: each
// prompt must be on the screen before the program waits for its answer, the
// terminal echoes what is typed, turns the typed Return into LF on input and
// every LF into CR LF on output, and the end-of-file key ends console input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/program_runner.h"
#include "support/terminal_session.h"

namespace korven::testing {
namespace {

// A has three rows and B three; the first and last rows of each share their
// keys, B's middle row matches no A row.
const std::string DATA_A =
    "27101C,北野,13\n27116A,茨木,20\n26539A,京都成章,8\n";
const std::string DATA_B = "27101C,合格\n26529C,不合格\n26539A,合格\n";

// What the terminal shows of console bytes: each LF as CR LF.
std::string onScreen(const std::string& bytes) {
  std::string screen;
  for (const char byte : bytes) {
    if (byte == '\n') screen += '\r';
    screen += byte;
  }
  return screen;
}

// The console bytes of the whole run with the answers echoed after their
// prompts, and the echo of the final Return last.
std::string transcriptOfWholeRun() {
  return openingTexts() + "a.csv\n" + countAText(3) + promptB() + "b.csv\n" +
         resultNameText("b.KORVEN.csv") + countBText(3) +
         unmatchedConsoleText(1) + finishedText() + "\n";
}

// Compares two screens line by line, so that a failure names the first line
// that differs and shows both versions as a terminal would.
::testing::AssertionResult sameScreen(const std::string& actual,
                                      const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t line = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t endActual = actual.find("\r\n", start);
    const std::size_t endExpected = expected.find("\r\n", start);
    const std::string shown = actual.substr(start, endActual - start);
    const std::string wanted = expected.substr(start, endExpected - start);
    if (shown != wanted || endActual != endExpected) {
      return ::testing::AssertionFailure()
             << "screen line " << line << " differs\n  shown: [" << shown << "]"
             << (endActual == std::string::npos ? " (open)" : "")
             << "\n wanted: [" << wanted << "]"
             << (endExpected == std::string::npos ? " (open)" : "")
             << "\nwhole screen:\n"
             << actual;
    }
    start = endActual + 2;
    ++line;
  }
}

std::string screenOfWholeRun() { return onScreen(transcriptOfWholeRun()); }

// The screen at the moment the program waits after `waitText`: the whole
// run's screen up to the end of that text, nothing typed there yet.
std::string screenUpTo(const std::string& waitText) {
  const std::string whole = screenOfWholeRun();
  return whole.substr(0, whole.find(waitText) + waitText.size());
}

std::string resultFile() {
  const std::string rule = " " + std::string(47, '-') + "\n";
  return " [KORVEN DATA FILE @ 200615]\n" + rule + " データＡ： a.csv" +
         blanks(75) + "\n" + " NREAD of A  > " + blanks(11) + "3\n" +
         " データＢ： b.csv" + blanks(75) + "\n" + " NREAD of B  > " +
         blanks(11) + "3\n" + " OUTPUT      > b.KORVEN.csv\n" + rule +
         "\n"
         "A1,A2,A3,B2, \n"
         "27101C,北野,13,合格,\n"
         "27116A,茨木,20,,\n"
         "26539A,京都成章,8,合格,\n"
         "\n"
         "\n"
         "データＢで、Ａにマッチしなかったデータ数：  1\n"
         "\n"
         "B1,,,B2, \n"
         "26529C,,,不合格,\n";
}

// What the program waits for and what the user then types, in order. The
// closing text is awaited with its line end: the whole last line is shown.
struct Step {
  std::string waitText;
  std::string typed;
};

const std::vector<Step> DIALOGUE = {
    {onScreen(promptA()), "a.csv\r"},
    {onScreen(promptB()), "b.csv\r"},
    {onScreen(finishedText()), "\r"},
};

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hasPseudoTerminals()) {
      GTEST_SKIP() << "the system has no pseudo-terminals to run it on";
    }
    folder_.write("a.csv", DATA_A);
    folder_.write("b.csv", DATA_B);
  }

  // Waits until the program waits at `step`. The screen must then be
  // exactly what the user sees at that moment: the prompt already shown
  // before anything is typed, nothing beyond it.
  static void waitAt(TerminalSession& session, const Step& step) {
    ASSERT_TRUE(session.readUntil(step.waitText));
    ASSERT_TRUE(sameScreen(session.screen(), screenUpTo(step.waitText)));
  }

  // Plays the dialogue's first `steps` steps.
  static void playSteps(TerminalSession& session, std::size_t steps) {
    for (std::size_t i = 0; i < steps; ++i) {
      waitAt(session, DIALOGUE[i]);
      if (::testing::Test::HasFatalFailure()) return;
      session.type(DIALOGUE[i].typed);
    }
  }

  TempFolder folder_;
};

TEST_F(TerminalRun, WholeDialogueShowsTheTranscriptAndWritesTheResult) {
  TerminalSession session(folder_);
  ASSERT_EQ(session.problem(), "");
  playSteps(session, DIALOGUE.size());
  if (HasFatalFailure()) return;

  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(sameScreen(session.screen(), screenOfWholeRun()));
  EXPECT_EQ(folder_.read("b.KORVEN.csv"), resultFile());
}

// A terminal window opened for the program (a desktop entry with
// Terminal=true) closes as it ends: after a refusal or a failure report the
// program asks for Return there and waits for it. In a shell's window, and
// after a complete run, it does not.
TEST_F(TerminalRun, AWindowOfItsOwnWaitsAfterARefusalOrAFailure) {
  struct Case {
    const char* name;
    TerminalWindow window;
    std::string answer;
    int status;
  };
  const Case cases[] = {
      {"FailureInAWindowOfItsOwn", TerminalWindow::OfItsOwn, "missing.csv\r",
       2},
      {"RefusalInAWindowOfItsOwn", TerminalWindow::OfItsOwn,
       std::string(1100, 'n') + "\r", 1},
      {"FailureInTheShellsWindow", TerminalWindow::OfTheShell, "missing.csv\r",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession session(folder_, c.window);
    ASSERT_EQ(session.problem(), "");
    waitAt(session, DIALOGUE[0]);
    if (HasFatalFailure()) return;
    session.type(c.answer);
    const std::string waitLine = onScreen(pressReturnToCloseText());
    if (c.window == TerminalWindow::OfItsOwn) {
      ASSERT_TRUE(session.readUntil(waitLine));
      EXPECT_TRUE(session.screen().ends_with(waitLine)) << "and waits";
      session.type("\r");
    }
    EXPECT_EQ(session.waitForExit(), c.status);
    EXPECT_EQ(session.screen().find(waitLine) != std::string::npos,
              c.window == TerminalWindow::OfItsOwn);
  }
  // After a complete run the final wait is the only one.
  TerminalSession session(folder_, TerminalWindow::OfItsOwn);
  playSteps(session, DIALOGUE.size());
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(sameScreen(session.screen(), screenOfWholeRun()));
}

// The end-of-file key typed at the start of a line where the program waits
// for a line. At a prompt: the failure report on the same terminal, on a
// line of its own, and exit status 2. At the final wait it ends the wait as
// Return would: exit status 0, nothing more on the screen.
struct EndOfInputCase {
  const char* where;
  std::size_t answered;  // steps of the dialogue played before the key
  bool resultComplete;   // else no result file exists
};

void PrintTo(const EndOfInputCase& param, std::ostream* out) {
  *out << param.where;
}

class TerminalEndOfInput
    : public TerminalRun,
      public ::testing::WithParamInterface<EndOfInputCase> {};

TEST_P(TerminalEndOfInput, EndsTheRunAsItsPlaceSays) {
  const EndOfInputCase& param = GetParam();
  TerminalSession session(folder_);
  ASSERT_EQ(session.problem(), "");
  playSteps(session, param.answered);
  if (HasFatalFailure()) return;
  waitAt(session, DIALOGUE[param.answered]);
  if (HasFatalFailure()) return;
  session.type("\x04");

  const int status = session.waitForExit();
  const std::string& screen = session.screen();
  const std::string shown = screenUpTo(DIALOGUE[param.answered].waitText);
  ASSERT_TRUE(sameScreen(screen.substr(0, shown.size()), shown));
  const std::string report = screen.substr(shown.size());
  if (param.resultComplete) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report, "");
    EXPECT_EQ(folder_.read("b.KORVEN.csv"), resultFile());
    return;
  }
  EXPECT_EQ(status, 2);
  // The prompt's line is still open: the report begins on a new line.
  EXPECT_TRUE(report.starts_with("\r\nkorven: ")) << report;
  EXPECT_NE(report.find("End of file\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\n\r\nError termination. Backtrace:\r\n"),
            std::string::npos)
      << report;
  EXPECT_FALSE(folder_.exists("b.KORVEN.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    AtEachWait, TerminalEndOfInput,
    ::testing::Values(EndOfInputCase{"PromptA", 0, false},
                      EndOfInputCase{"PromptB", 1, false},
                      EndOfInputCase{"FinalWait", 2, true}),
    [](const auto& info) { return std::string(info.param.where); });

}  // namespace
}  // namespace korven::testing
