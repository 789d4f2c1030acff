#include "textio/run_end.h"

#include <unistd.h>

#include "textio/backtrace.h"
#include "textio/console_output.h"
#include "textio/files.h"
#include "textio/system_calls.h"

namespace korven {

namespace {

bool failing = false;

void writeError(std::string_view text) {
  writeRaw(STDERR_FILENO, text.data(), text.size());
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
  writeError("korven: failure while ");
  writeError(place.action);
  writeError(" ");
  writeError(place.subject);
  if (place.hasFileName) {
    writeError(" (file '");
    writeError(place.fileName);
    writeError("')");
  }
  writeError("\nkorven: error: ");
  writeError(message);
  writeError("\n\nError termination. Backtrace:\n");
  writeBacktrace(STDERR_FILENO);
  endRun(EXIT_FAILURE_REPORTED);
}

}  // namespace korven
