// korven: joins two comma-separated data files on their first column.
// The program takes no notice of its arguments.

#include "platform/process.h"
#include "run/fatal_signal.h"
#include "run/run_driver.h"

int main() {
  korven::startProcess();
  korven::installFatalSignalReport();
  korven::runProgram();
}
