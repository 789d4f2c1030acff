// korven: joins two comma-separated data files on their first column.
// The program takes no notice of its arguments.

#include <signal.h>

#include "run/fatal_signal.h"
#include "run/run_driver.h"
#include "textio/files.h"
#include "textio/run_end.h"

int main() {
  korven::openMissingStandardStreams();
  korven::installFatalSignalReport();
  // A console nobody reads any more must not end the run half-way through
  // the result file: its writes fail with EPIPE instead, which console
  // output ignores, and the run goes on.
  signal(SIGPIPE, SIG_IGN);
  korven::runProgram();
  korven::endRun(korven::EXIT_NORMAL);
}
