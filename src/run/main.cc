// korven: joins two comma-separated data files on their first column.
// The program takes no notice of its arguments.

#include "run/fatal_signal.h"
#include "run/run_driver.h"
#include "textio/files.h"
#include "textio/run_end.h"
#include "textio/system_calls.h"

int main() {
  korven::openMissingStandardStreams();
  korven::startProcess();
  korven::installFatalSignalReport();
  korven::runProgram();
  korven::endRun(korven::EXIT_NORMAL);
}
