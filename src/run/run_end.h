// The ways a run ends, and the one place where it ends.
#pragma once

#include <string_view>

#include "io/failure.h"
#include "io/files.h"
#include "io/line_input.h"
#include "io/result_channel.h"

namespace korven {

// 0: the result was written. 1: the program refused the input; nothing was
// written, an old result file is as it was. 2: a failure, with its report.
// (A fatal signal n ends the process by that signal: 128 + n to a shell.)
inline constexpr int EXIT_NORMAL = 0;
inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_FAILURE_REPORTED = 2;

// How a run ends: its exit status, and whether the last thing shown is a
// message that tells why the run stopped, which a console window of the
// program's own must leave on the screen until the user has read it.
struct Ending {
  int status;
  bool afterAMessage;
};

inline constexpr Ending NORMAL_END{EXIT_NORMAL, false};
// A refusal after the message that tells why.
inline constexpr Ending REFUSED{EXIT_REFUSED, true};

// What the end of a run closes and gives back.
struct RunChannels {
  DataFile& dataFile;
  ResultFile& resultFile;
  ConsoleInput& console;
};

// Writes the failure report of `failure`, naming `subject` as what the
// failed step worked on, and gives the ending of a failure. From here on
// the fatal signals wait, so that the report ends the run.
Ending reportFailure(std::string_view subject, const Failure& failure);

// Ends the process as `ending` says: releases the data file, closes a
// result that was not published (nothing of it stays), writes out console
// output, asks for Return and waits for it when the console window closes
// with the process and the run ended after a message, gives console input
// back, and exits.
[[noreturn]] void endRun(Ending ending, const RunChannels& channels);

}  // namespace korven
