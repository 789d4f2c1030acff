// A program on a Windows console, as a user at the console window meets it:
// keys typed into the console's input, the screen read back cell by cell.
// Under Wine a console needs a display (an X server such as Xvfb);
// without one the session says so in problem().
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/program_runner.h"

namespace korven::testing {

// Which processes the console is attached to while the program runs.
enum class ConsoleCompany {
  // The test process too, as a command prompt stays attached to the
  // programs started from it.
  SharedWithTest,
  // The program alone, as after a double-click: its window closes when it
  // exits.
  Alone,
};

struct ConsoleOptions {
  ConsoleCompany company = ConsoleCompany::SharedWithTest;
  // Standard output to a file instead of the console; standard input and
  // standard error stay on the console.
  bool outputToFile = false;
  // The console's output code page when the program starts.
  unsigned codePage = 932;
  // A program beside the test program, and what its command line gives
  // it after its name.
  const wchar_t* program = L"korven.exe";
  const wchar_t* arguments = L"";
};

// The program started in `folder` on a new console, with standard input,
// output and error on it. The program is ended, and the console given up,
// when the session ends.
class ConsoleSession {
 public:
  explicit ConsoleSession(const TempFolder& folder,
                          const ConsoleOptions& options = {});
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Empty when the program runs on the console; otherwise why it does not.
  const std::string& problem() const;

  // The screen from its top to the cursor's line, as UTF-8 lines without
  // their trailing blanks: the last line is the one the cursor is on.
  std::vector<std::string> screen() const;
  // Waits until the screen is exactly `expected`; fails, showing both, when
  // it is not so in time.
  ::testing::AssertionResult showsScreen(
      const std::vector<std::string>& expected) const;
  // Waits until `text` stands on one line of the screen.
  ::testing::AssertionResult showsText(const std::string& text) const;

  // Presses the keys for `keys`: every character as itself, '\r' as
  // Return, '\b' as Backspace, '\x1a' as Ctrl+Z, '\x03' as Ctrl+C.
  void type(const std::string& keys);

  // Sends Ctrl+Break to every process on the console, as the keys do. Only
  // with SharedWithTest.
  void pressCtrlBreak();
  // Closes the console window, as its close button does. Only with Alone:
  // the test process would be closed with it.
  void closeWindow();

  // Whether the program has not ended after `ms` milliseconds.
  bool stillRunningAfter(int ms) const;
  // The exit status once the program has ended; -1 after a test failure
  // when it did not end in time.
  int waitForExit();

  // The console's output code page now. Only with SharedWithTest: a
  // process not attached to a console cannot ask for it.
  unsigned outputCodePage() const;
  // What the program wrote to standard output, with outputToFile.
  std::string output() const;

 private:
  class Run;
  std::unique_ptr<Run> run_;
};

// Whether a console test without a console fails instead of skipping: set
// KORVEN_REQUIRE_CONSOLE=1 where the console tests must run, as in CI.
bool consoleRequired();

}  // namespace korven::testing
