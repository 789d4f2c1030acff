// The run driver: the one run the program makes, from the banner to the
// final wait, and the one place where it ends.
#pragma once

namespace korven {

// Runs the dialogue and every phase in order: load data file A, load data
// file B, write the result file, wait for Return. However the run ends, by
// a refusal, a failure report or completely, it ends the process here,
// with the exit status of that end.
[[noreturn]] void runProgram();

}  // namespace korven
