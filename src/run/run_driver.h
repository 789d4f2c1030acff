// The run driver: the one run the program makes, from the banner to the
// final wait, and the one place where it ends.
#pragma once

#include <string_view>

namespace korven {

// The names of the two data files, for a run that is given them rather
// than asking for them (the page that runs the program in a browser).
struct GivenNames {
  std::string_view a;
  std::string_view b;
};

// Runs the dialogue and every phase in order: load data file A, load data
// file B, write the result file, wait for Return. However the run ends, by
// a refusal, a failure report or completely, it ends the process here,
// with the exit status of that end.
[[noreturn]] void runProgram();

// Runs as runProgram does, with the names of data files A and B given:
// without the banner, the prompts and the waits, each name taken as it is
// (not read as a typed answer is). The messages are those of a run that
// asks.
[[noreturn]] void runProgram(const GivenNames& names);

}  // namespace korven
