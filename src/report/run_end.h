// The ways a run ends: the program's own stops, the failure report, and the
// exit statuses.
#pragma once

#include <string_view>

namespace korven {

// 0: the result was written. 1: the program refused the input; nothing was
// written, an old result file is as it was. 2: a failure, with its report.
// (A fatal signal n ends the process by that signal: 128 + n to a shell.)
inline constexpr int EXIT_NORMAL = 0;
inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_FAILURE_REPORTED = 2;

// Where a failure happened, in the program's own words: the subject and
// what could not be done with it ("データファイルＡ" "を開けませんでした"),
// and the name of the file on that channel when it has one (console input
// is "stdin").
struct FailurePlace {
  std::string_view subject;
  std::string_view action;
  std::string_view fileName = {};
  bool hasFileName = false;
};

// Ends the process with `status`, after closing every file channel still
// open and writing out console output. A result file that cannot be written
// out or closed turns the end into a failure report.
[[noreturn]] void endRun(int status);

// The program's own stop after it has shown why it refuses the input (a
// data set over a limit, a name too long): writes nothing more and ends
// with exit status 1. When the console window closes with the process, it
// first asks for Return and waits for it (or for the end of console input).
[[noreturn]] void stopRun();

// Writes the failure report to standard error (where, the message, then an
// empty line, "Error termination. Backtrace:" and the backtrace) and ends
// with exit status 2. Nothing more of the run happens, but for the wait of
// stopRun when the console window closes with the process. When standard
// error is the terminal of console output and a prompt's line is open
// there, the report begins on a line of its own.
[[noreturn]] void failRun(std::string_view message, const FailurePlace& place);

}  // namespace korven
