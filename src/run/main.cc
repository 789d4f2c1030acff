// korven: joins two comma-separated data files on their first column.
// The program takes no notice of its arguments.

#include "run/fatal_signal.h"
#include "run/run_driver.h"
#include "textio/run_end.h"

int main() {
  korven::installFatalSignalReport();
  korven::runProgram();
  korven::endRun(korven::EXIT_NORMAL);
}
