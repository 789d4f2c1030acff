#include "report/run_end.h"

#include "format/formatted_output.h"
#include "io/console_output.h"
#include "io/files.h"
#include "io/line_input.h"
#include "platform/system_calls.h"
#include "report/backtrace.h"
#include "report/report_texts.h"

namespace korven {

namespace {

bool failing = false;

void writeError(std::string_view text) { writeRaw(STANDARD_ERROR, text); }

// Whether standard output and standard error show on one terminal: both
// are terminals, and the same file. (A process has one console on Windows,
// whose identity the system does not give.)
bool sameTerminal() {
  SystemCalls& calls = systemCalls();
  if (calls.isTerminal(STANDARD_OUTPUT) != 1 ||
      calls.isTerminal(STANDARD_ERROR) != 1) {
    return false;
  }
  FileStatus out;
  FileStatus err;
  return calls.fstat(STANDARD_OUTPUT, &out) == 0 &&
         calls.fstat(STANDARD_ERROR, &err) == 0 && out.identity == err.identity;
}

constexpr LayoutItem PRESS_RETURN_TO_CLOSE[] = {
    lineBreak(), text(PressReturnToCloseText), holdLine()};

// A console window of the program's own closes as the process ends: the
// user must be able to read why the run stopped before it does.
void waitWhileTheWindowShows() {
  if (systemCalls().consoleClosesAtExit() != 1) return;
  writeFormatted(consoleOutput(), PRESS_RETURN_TO_CLOSE, {});
  consoleOutput().flush();
  awaitConsoleLine();
}

// Ends the run after a message that tells why, once the user can have read
// it; the files are closed first, so that no lock is held while waiting.
[[noreturn]] void endRunAfterMessage(int status) {
  closeOpenChannels();
  consoleOutput().flush();
  waitWhileTheWindowShows();
  giveBackConsoleInput();
  exitProcess(status);
}

}  // namespace

void endRun(int status) {
  closeOpenChannels();
  consoleOutput().flush();
  giveBackConsoleInput();
  exitProcess(status);
}

void stopRun() { endRunAfterMessage(EXIT_REFUSED); }

void failRun(std::string_view message, const FailurePlace& place) {
  if (failing) {
    // A channel failed again while the report's end closed it: the report
    // is out already.
    exitProcess(EXIT_FAILURE_REPORTED);
  }
  failing = true;
  // A fatal signal now would cut into the report, and the backtrace's first
  // use is no place to be interrupted: it waits, and the run ends by this
  // report and its status.
  blockFatalEvents();
  // Console output first, so that a transcript in a file shows what the
  // user saw before the report.
  consoleOutput().flush();
  if (consoleOutput().lineOpen() && sameTerminal()) writeError("\n");
  writeError(ReportPrefixText);
  writeError(place.subject);
  writeError(place.action);
  if (place.hasFileName) {
    writeError(ReportFileBeforeText);
    writeError(place.fileName);
    writeError(ReportFileAfterText);
  }
  writeError("\n");
  writeError(ReportErrorPrefixText);
  writeError(message);
  writeError("\n\n");
  writeError(ReportBacktraceText);
  writeError("\n");
  writeBacktrace(STANDARD_ERROR);
  endRunAfterMessage(EXIT_FAILURE_REPORTED);
}

}  // namespace korven
