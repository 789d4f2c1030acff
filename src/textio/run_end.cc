#include "textio/run_end.h"

#include <unistd.h>

#include <sys/stat.h>

#include "textio/backtrace.h"
#include "textio/console_output.h"
#include "textio/files.h"
#include "textio/report_texts.h"
#include "textio/system_calls.h"

namespace korven {

namespace {

bool failing = false;

void writeError(std::string_view text) {
  writeRaw(STDERR_FILENO, text.data(), text.size());
}

// Whether standard output and standard error show on one terminal.
bool sameTerminal() {
  SystemCalls& calls = systemCalls();
  if (calls.isTerminal(STDOUT_FILENO) != 1 ||
      calls.isTerminal(STDERR_FILENO) != 1) {
    return false;
  }
  struct stat out;
  struct stat err;
  return calls.fstat(STDOUT_FILENO, &out) == 0 &&
         calls.fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

}  // namespace

void endRun(int status) {
  closeOpenChannels();
  consoleOutput().flush();
  _exit(status);
}

void stopRun() { endRun(EXIT_REFUSED); }

void failRun(std::string_view message, const FailurePlace& place) {
  if (failing) {
    // A channel failed again while the report's end closed it: the report
    // is out already.
    _exit(EXIT_FAILURE_REPORTED);
  }
  failing = true;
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
  writeBacktrace(STDERR_FILENO);
  endRun(EXIT_FAILURE_REPORTED);
}

}  // namespace korven
