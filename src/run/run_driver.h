// The run driver: the one run the program makes, from the banner to the
// final wait.
#pragma once

namespace korven {

// Runs the dialogue and every phase in order: load data file A, load data
// file B, write the result file, wait for Return. Returns after a complete
// run; every other end (a stop, a failure) ends the process from inside.
void runProgram();

}  // namespace korven
