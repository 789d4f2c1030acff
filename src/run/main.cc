// korven: joins two comma-separated data files on their first column.
// The program takes no notice of its arguments.

#include "io/files.h"
#include "platform/system_calls.h"
#include "report/run_end.h"
#include "run/fatal_signal.h"
#include "run/run_driver.h"

int main() {
  korven::openMissingStandardStreams();
  korven::startProcess();
  korven::installFatalSignalReport();
  korven::runProgram();
  korven::endRun(korven::EXIT_NORMAL);
}
