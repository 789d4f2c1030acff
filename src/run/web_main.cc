// korven in a web page: the run of the program on the two data files the
// page has put in the folder the program starts in, named by the
// program's two arguments (data file A, then data file B). The messages go
// to standard output, which the page shows; the result is left in that
// folder, for the page to offer.

#include "platform/process.h"
#include "run/run_driver.h"
#include "run/run_end.h"

int main(int argc, char** argv) {
  korven::startProcess();
  if (argc != 3) korven::exitProcess(korven::EXIT_FAILURE_REPORTED);
  const korven::GivenNames names{argv[1], argv[2]};
  korven::runProgram(names);
}
