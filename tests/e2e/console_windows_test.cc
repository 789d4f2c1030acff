// korven.exe on a real Windows console, typed into as a user types: the
// prompts on the screen before each read, Japanese names and Backspace over
// them, Ctrl+Z and Ctrl+C, the console's output code page put back after
// every end of a run, and the wait before the window closes when korven is
// alone on its console.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/expected_result.h"
#include "e2e/outcome_helpers.h"
#include "support/console_session.h"
#include "support/expected_texts.h"
#include "support/failure_report.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven::testing {
namespace {

constexpr unsigned JAPANESE_CODE_PAGE = 932;
constexpr unsigned UTF8_CODE_PAGE = 65001;
// Long enough that a program that does not wait has ended by then.
constexpr int PAUSE_MS = 700;

const std::string DATA_A = "K1,x,1\nK2,y,2\n";
const std::string DATA_B = "K1,p\nK9,q\n";
const Rows ROWS_A = {{"K1", "x", "1"}, {"K2", "y", "2"}};
const Rows ROWS_B = {{"K1", "p"}, {"K9", "q"}};

const std::string END_OF_FILE_REPORT = "korven: error: End of file";
const std::string REPORT_PREFIX = "korven: ";

// What a console shows of `transcript`: its lines without trailing blanks
// (a screen cannot tell them from empty cells), the last one where the
// cursor stands.
std::vector<std::string> screenOf(const std::string& transcript) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = transcript.find('\n', start);
    std::string line = transcript.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// The line of the wait before the window closes, as the screen shows it.
const std::string CLOSE_WAIT = screenOf(pressReturnToCloseText()).back();

// The whole dialogue of a run with a.csv and b.csv, as the screen shows it
// with the typed names echoed: up to each prompt, and up to the final wait.
std::string upToPromptA() { return openingTexts(); }
std::string upToPromptBAfter(const std::string& nameA) {
  return openingTexts() + nameA + "\n" + countAText(2) + promptB();
}
std::string upToFinalWaitAfter(const std::string& nameA) {
  return upToPromptBAfter(nameA) + "b.csv\n" + resultNameText("b.KORVEN.csv") +
         countBText(2) + unmatchedConsoleText(1) + finishedText();
}

std::string completeResult(const std::string& nameA) {
  return expectedResult(nameA, "b.csv", ROWS_A, ROWS_B, "b.KORVEN.csv")
      .resultFile;
}

// Where the program waits, and what the user then types.
struct Step {
  std::string shownUpTo;  // the transcript the screen shows by then
  std::string keys;
};

const Step AT_PROMPT_A = {upToPromptA(), ""};
const Step AT_PROMPT_B = {upToPromptBAfter("a.csv"), ""};
const Step AT_FINAL_WAIT = {upToFinalWaitAfter("a.csv"), ""};

Step typing(Step at, const std::string& keys) {
  at.keys = keys;
  return at;
}

// Skips the test, or fails it where the console tests must run, when the
// session has no console; true when it has one.
bool onConsole(const ConsoleSession& session) {
  if (session.problem().empty()) return true;
  if (consoleRequired()) {
    ADD_FAILURE() << "no console for the program: " << session.problem();
  } else {
    [&] {
      GTEST_SKIP() << "no console for the program: " << session.problem();
    }();
  }
  return false;
}

bool anyLineHas(const std::vector<std::string>& lines,
                const std::string& text) {
  for (const std::string& line : lines) {
    if (contains(line, text)) return true;
  }
  return false;
}

// Waits at each step until the screen is exactly what the user sees then,
// and types its keys.
void playSteps(ConsoleSession& session, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    ASSERT_TRUE(session.showsScreen(screenOf(step.shownUpTo)));
    session.type(step.keys);
  }
}

// The exit status of a program that leaves Ctrl+C to the system, ended by
// a Ctrl+C typed into its console: what "ended as Ctrl+C ends it" means on
// this system.
std::optional<int> statusAfterCtrlCOfAnyProgram() {
  TempFolder folder;
  ConsoleSession reader(folder, {.program = L"console_reader.exe"});
  if (!onConsole(reader)) return std::nullopt;
  // It cannot say when it reads: give it the time to start.
  if (!reader.stillRunningAfter(PAUSE_MS)) {
    ADD_FAILURE() << "the console reader ended by itself";
    return std::nullopt;
  }
  reader.type("\x03");
  return reader.waitForExit();
}

// --- Names typed at a prompt ----------------------------------------------

struct TypedName {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  std::string keys;                                        // typed at prompt A
  std::string opened;  // the name the program then has
};

void PrintTo(const TypedName& c, std::ostream* os) { *os << c.name; }

class ConsoleName : public ::testing::TestWithParam<TypedName> {};

// The name typed is read as UTF-16 and opens the file of that UTF-16 name:
// the screen shows its row count, and the result file names it.
TEST_P(ConsoleName, OpensTheFileTyped) {
  const TypedName& c = GetParam();
  TempFolder folder;
  for (const auto& [name, content] : c.files) folder.write(name, content);
  folder.write("b.csv", DATA_B);
  ConsoleSession session(folder);
  if (!onConsole(session)) return;

  playSteps(session, {typing(AT_PROMPT_A, c.keys),
                      {upToPromptBAfter(c.opened), "b.csv\r"},
                      {upToFinalWaitAfter(c.opened), "\r"}});
  if (HasFatalFailure()) return;
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(folder.read("b.KORVEN.csv"), completeResult(c.opened));
}

INSTANTIATE_TEST_SUITE_P(
    Typed, ConsoleName,
    ::testing::Values(
        TypedName{
            "JapaneseName", {{"名簿.csv", DATA_A}}, "名簿.csv\r", "名簿.csv"},
        // A character beyond U+FFFF reaches the program as two UTF-16
        // units, which may come in two reads.
        TypedName{"CharacterOfTwoUnits",
                  {{"𠮷野家.csv", DATA_A}},
                  "𠮷野家.csv\r",
                  "𠮷野家.csv"},
        // Were the second Backspace lost, the name would be 得点票.csv, a
        // file of three rows.
        TypedName{"BackspaceOverAJapaneseCharacter",
                  {{"得票.csv", DATA_A}, {"得点票.csv", "K1\nK2\nK3\n"}},
                  "得点X\b\b票.csv\r",
                  "得票.csv"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Every end of a run ---------------------------------------------------

// The exit status Ctrl+C gives any program.
constexpr int AS_CTRL_C_ENDS_A_PROGRAM = -2;

struct RunEnd {
  const char* name;
  std::string dataA;
  std::vector<Step> steps;
  int exitStatus;  // or AS_CTRL_C_ENDS_A_PROGRAM
  bool reported;   // a failure report on the screen
  bool endOfFileReported;
  bool resultWritten;  // else there is no result file
};

void PrintTo(const RunEnd& c, std::ostream* os) { *os << c.name; }

class ConsoleRunEnd : public ::testing::TestWithParam<RunEnd> {};

// However the run ends, the console's output code page is what it was
// before the run; during the run it is UTF-8. Ctrl+Z at a prompt is the
// end of input, a failure; at the final wait it ends the wait as Return
// does. Ctrl+C ends korven as it ends any program, and is never taken for
// the end of input.
TEST_P(ConsoleRunEnd, PutsTheCodePageBack) {
  const RunEnd& c = GetParam();
  std::optional<int> expectedStatus = c.exitStatus;
  if (c.exitStatus == AS_CTRL_C_ENDS_A_PROGRAM) {
    expectedStatus = statusAfterCtrlCOfAnyProgram();
    if (!expectedStatus) return;
  }
  TempFolder folder;
  folder.write("a.csv", c.dataA);
  folder.write("b.csv", DATA_B);
  ConsoleSession session(folder, {.codePage = JAPANESE_CODE_PAGE});
  if (!onConsole(session)) return;
  ASSERT_TRUE(session.showsScreen(screenOf(upToPromptA())));
  EXPECT_EQ(session.outputCodePage(), UTF8_CODE_PAGE);

  playSteps(session, c.steps);
  if (HasFatalFailure()) return;
  EXPECT_EQ(session.waitForExit(), *expectedStatus);
  EXPECT_EQ(session.outputCodePage(), JAPANESE_CODE_PAGE);
  const std::vector<std::string> screen = session.screen();
  EXPECT_EQ(anyLineHas(screen, REPORT_PREFIX), c.reported)
      << ::testing::PrintToString(screen);
  EXPECT_EQ(anyLineHas(screen, END_OF_FILE_REPORT), c.endOfFileReported)
      << ::testing::PrintToString(screen);
  if (c.resultWritten) {
    EXPECT_EQ(folder.read("b.KORVEN.csv"), completeResult("a.csv"));
  } else {
    EXPECT_FALSE(folder.exists("b.KORVEN.csv"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ConsoleRunEnd,
    ::testing::Values(
        RunEnd{"Complete",
               DATA_A,
               {typing(AT_PROMPT_A, "a.csv\r"), typing(AT_PROMPT_B, "b.csv\r"),
                typing(AT_FINAL_WAIT, "\r")},
               0,
               false,
               false,
               true},
        RunEnd{"Refused",
               DATA_A + "K3,2,3,4,5,6,7\n",
               {typing(AT_PROMPT_A, "a.csv\r")},
               1,
               false,
               false,
               false},
        RunEnd{"Failed",
               DATA_A,
               {typing(AT_PROMPT_A, "missing.csv\r")},
               2,
               true,
               false,
               false},
        RunEnd{"CtrlZAtPromptA",
               DATA_A,
               {typing(AT_PROMPT_A, "\x1a\r")},
               2,
               true,
               true,
               false},
        RunEnd{"CtrlZAtPromptB",
               DATA_A,
               {typing(AT_PROMPT_A, "a.csv\r"), typing(AT_PROMPT_B, "\x1a\r")},
               2,
               true,
               true,
               false},
        RunEnd{"CtrlZAtTheFinalWait",
               DATA_A,
               {typing(AT_PROMPT_A, "a.csv\r"), typing(AT_PROMPT_B, "b.csv\r"),
                typing(AT_FINAL_WAIT, "\x1a\r")},
               0,
               false,
               false,
               true},
        RunEnd{"CtrlCAtPromptA",
               DATA_A,
               {typing(AT_PROMPT_A, "\x03")},
               AS_CTRL_C_ENDS_A_PROGRAM,
               false,
               false,
               false},
        RunEnd{"CtrlCAtPromptB",
               DATA_A,
               {typing(AT_PROMPT_A, "a.csv\r"), typing(AT_PROMPT_B, "\x03")},
               AS_CTRL_C_ENDS_A_PROGRAM,
               false,
               false,
               false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The wait before the window closes ------------------------------------

struct WindowClose {
  const char* name;
  ConsoleCompany company;
  bool outputToFile;
  std::string dataA;
  std::vector<Step> steps;
  int exitStatus;
  // What the screen begins with when the program waits before it exits
  // (its last line may go on); empty when it exits without anything more
  // typed.
  std::string shownBeforeWait = {};
  std::string endKeys = {};  // that end the wait
  std::string output = {};   // standard output, with outputToFile
};

void PrintTo(const WindowClose& c, std::ostream* os) { *os << c.name; }

// Whether `screen` begins with the lines of `transcript`, the last of them
// only the start of its line.
::testing::AssertionResult beginsWith(const std::vector<std::string>& screen,
                                      const std::string& transcript) {
  const std::vector<std::string> lines = screenOf(transcript);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    if (i < screen.size() &&
        (last ? screen[i].starts_with(lines[i]) : screen[i] == lines[i])) {
      continue;
    }
    return ::testing::AssertionFailure()
           << "screen line " << i + 1 << " is not [" << lines[i]
           << "]; the screen: " << ::testing::PrintToString(screen);
  }
  return ::testing::AssertionSuccess();
}

class ConsoleWindowClose : public ::testing::TestWithParam<WindowClose> {};

// Alone on its console, as after a double-click, korven shows a refusal or
// a failure report, then an empty line and the wait's line, left open, and
// waits for Return or the end of input before its window closes. On a
// console it shares, or with its output in a file, it exits at once.
TEST_P(ConsoleWindowClose, WaitsOnlyWhenTheWindowWouldClose) {
  const WindowClose& c = GetParam();
  TempFolder folder;
  folder.write("a.csv", c.dataA);
  folder.write("b.csv", DATA_B);
  folder.write("bfile", DATA_B);
  ConsoleSession session(
      folder, {.company = c.company, .outputToFile = c.outputToFile});
  if (!onConsole(session)) return;
  playSteps(session, c.steps);
  if (HasFatalFailure()) return;

  if (c.shownBeforeWait.empty()) {
    EXPECT_EQ(session.waitForExit(), c.exitStatus);
    EXPECT_FALSE(anyLineHas(session.screen(), CLOSE_WAIT))
        << ::testing::PrintToString(session.screen());
    if (c.outputToFile) {
      EXPECT_EQ(session.output(), c.output);
    }
    return;
  }
  ASSERT_TRUE(session.showsText(CLOSE_WAIT));
  const std::vector<std::string> screen = session.screen();
  EXPECT_TRUE(beginsWith(screen, c.shownBeforeWait));
  ASSERT_GE(screen.size(), 2U);
  EXPECT_EQ(screen[screen.size() - 2], "");
  EXPECT_EQ(screen.back(), CLOSE_WAIT);
  EXPECT_TRUE(session.stillRunningAfter(PAUSE_MS));
  session.type(c.endKeys);
  EXPECT_EQ(session.waitForExit(), c.exitStatus);
}

const std::string REFUSED_A = DATA_A + "K3,2,3,4,5,6,7\n";
const Step MISSING_A = typing(AT_PROMPT_A, "missing.csv\r");
const Step REFUSED_AT_A = typing(AT_PROMPT_A, "a.csv\r");
const std::string REFUSAL_SHOWN =
    upToPromptA() + "a.csv\n" + tooManyFieldsText(LETTER_A, 3);
// The report's first lines; the backtrace follows.
const std::string FAILURE_SHOWN =
    upToPromptA() + "missing.csv\n\n" + REPORT_PREFIX +
    placeOf(SUBJECT_DATA_FILE_A, OPENING) + "\n" + REPORT_PREFIX +
    "error: Cannot open file 'missing.csv'";

INSTANTIATE_TEST_SUITE_P(
    Runs, ConsoleWindowClose,
    ::testing::Values(
        WindowClose{"AloneRefused",
                    ConsoleCompany::Alone,
                    false,
                    REFUSED_A,
                    {REFUSED_AT_A},
                    1,
                    REFUSAL_SHOWN,
                    "\r"},
        WindowClose{"AloneFailed",
                    ConsoleCompany::Alone,
                    false,
                    DATA_A,
                    {MISSING_A},
                    2,
                    FAILURE_SHOWN,
                    "\r"},
        WindowClose{"AloneRefusedEndOfInputAtTheWait",
                    ConsoleCompany::Alone,
                    false,
                    REFUSED_A,
                    {REFUSED_AT_A},
                    1,
                    REFUSAL_SHOWN,
                    "\x1a\r"},
        WindowClose{"SharedRefused",
                    ConsoleCompany::SharedWithTest,
                    false,
                    REFUSED_A,
                    {REFUSED_AT_A},
                    1},
        WindowClose{"SharedFailed",
                    ConsoleCompany::SharedWithTest,
                    false,
                    DATA_A,
                    {MISSING_A},
                    2},
        // The prompt goes to the file: the keys are typed without seeing it.
        WindowClose{"AloneWithOutputInAFile",
                    ConsoleCompany::Alone,
                    true,
                    REFUSED_A,
                    {{"", "a.csv\r"}},
                    1,
                    "",
                    "",
                    upToPromptA() + tooManyFieldsText(LETTER_A, 3)},
        // The message about the missing dot waits already.
        WindowClose{
            "AloneWithoutDotInB",
            ConsoleCompany::Alone,
            false,
            DATA_A,
            {typing(AT_PROMPT_A, "a.csv\r"),
             typing(AT_PROMPT_B, "bfile\r"),
             {upToPromptBAfter("a.csv") + "bfile\n" + noDotText(), "\r"}},
            1},
        WindowClose{
            "AloneComplete",
            ConsoleCompany::Alone,
            false,
            DATA_A,
            {typing(AT_PROMPT_A, "a.csv\r"), typing(AT_PROMPT_B, "b.csv\r"),
             typing(AT_FINAL_WAIT, "\r")},
            0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A run ended from its console -------------------------------------------

// How the user ends a run at its console.
enum class Ending { CtrlC, CtrlBreak, ClosedWindow };

struct ConsoleEnding {
  const char* name;
  Ending ending;
  // Alone to close the window, which would close the test process too.
  ConsoleCompany company;
};

void PrintTo(const ConsoleEnding& c, std::ostream* os) { *os << c.name; }

void endAtTheConsole(ConsoleSession& session, Ending ending) {
  switch (ending) {
    case Ending::CtrlC:
      session.type("\x03");
      break;
    case Ending::CtrlBreak:
      session.pressCtrlBreak();
      break;
    case Ending::ClosedWindow:
      session.closeWindow();
      break;
  }
}

// Whether the console's `c.ending` ends a program that leaves the
// console's events to the system: Wine's ends none by Ctrl+Break.
bool endsAnyProgram(const ConsoleEnding& c) {
  TempFolder folder;
  ConsoleSession reader(
      folder, {.company = c.company, .program = L"console_reader.exe"});
  if (!onConsole(reader)) return false;
  if (!reader.stillRunningAfter(PAUSE_MS)) {
    ADD_FAILURE() << "the console reader ended by itself";
    return false;
  }
  endAtTheConsole(reader, c.ending);
  return !reader.stillRunningAfter(3000);
}

// Whether a file of the run's own, a temporary name beside the result's,
// is in `folder`; waits up to 10 seconds for `wanted`.
bool temporaryNameThere(const TempFolder& folder, bool wanted) {
  for (int waited = 0; waited < 10000; waited += 20) {
    bool there = false;
    for (const std::string& name : namesBelow(folder.path())) {
      there = there || name.starts_with(".b.KORVEN.csv.korven-");
    }
    if (there == wanted) return true;
    Sleep(20);
  }
  return false;
}

class ConsoleEnded : public ::testing::TestWithParam<ConsoleEnding> {};

// Ended at its console by Ctrl+C, Ctrl+Break or the closing of its window
// while its new result is made under a temporary name (the probe waits
// there): the run ends as any program does and leaves nothing behind.
TEST_P(ConsoleEnded, LeavesNoFileBehind) {
  const ConsoleEnding& c = GetParam();
  if (!endsAnyProgram(c)) {
    if (HasFailure()) return;
    GTEST_SKIP() << "this console ends no program by " << c.name;
  }
  TempFolder folder;
  folder.write("a.csv", DATA_A);
  folder.write("b.csv", DATA_B);
  ConsoleSession session(folder, {.company = c.company,
                                  .program = L"fault_probe.exe",
                                  .arguments = L"--pause-when-made"});
  if (!onConsole(session)) return;
  playSteps(session,
            {typing(AT_PROMPT_A, "a.csv\r"), typing(AT_PROMPT_B, "b.csv\r")});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(temporaryNameThere(folder, true));
  endAtTheConsole(session, c.ending);
  EXPECT_NE(session.waitForExit(), -1);
  EXPECT_TRUE(temporaryNameThere(folder, false));
  EXPECT_EQ(namesBelow(folder.path()),
            (std::set<std::string>{"a.csv", "b.csv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ConsoleEnded,
    ::testing::Values(ConsoleEnding{"CtrlC", Ending::CtrlC,
                                    ConsoleCompany::SharedWithTest},
                      ConsoleEnding{"CtrlBreak", Ending::CtrlBreak,
                                    ConsoleCompany::SharedWithTest},
                      ConsoleEnding{"ClosedWindow", Ending::ClosedWindow,
                                    ConsoleCompany::Alone}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korven::testing
