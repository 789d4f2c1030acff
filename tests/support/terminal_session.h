// The program on a terminal, as a user at a terminal meets it. On POSIX
// systems a pseudo-terminal; Windows has none that a test could drive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/program_runner.h"

namespace korven::testing {

// Whether the system has pseudo-terminals for TerminalSession.
bool hasPseudoTerminals();

// Whose terminal window the program runs in: that of a shell started in it,
// as when the user types its name, or one opened for the program itself and
// closed as it ends (a desktop entry with Terminal=true), whose session it
// leads.
enum class TerminalWindow { OfTheShell, OfItsOwn };

// The program running on a terminal of its own, in `folder`. screen()
// collects everything read from the terminal: the program's output and the
// echo of what was typed. The program is killed when the session ends.
class TerminalSession {
 public:
  explicit TerminalSession(const TempFolder& folder,
                           TerminalWindow window = TerminalWindow::OfTheShell);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Empty when the program runs on the terminal; otherwise what went wrong.
  const std::string& problem() const;
  const std::string& screen() const;
  // Reads until the screen holds `text`; fails when it has not appeared in
  // time or the program closed the terminal first.
  ::testing::AssertionResult readUntil(const std::string& text);
  void type(const std::string& bytes);
  // Reads the rest of the screen until the program has closed the terminal,
  // then collects its end. Returns the exit status, or -1 after a test
  // failure when it did not exit by itself in time.
  int waitForExit();

 private:
  class Run;
  std::unique_ptr<Run> run_;
};

}  // namespace korven::testing
