// A file or console operation that failed: what was being done, why, and on
// which file. The layers below the run driver hand it up instead of ending
// the run; the driver has the report written, which says it in words.
#pragma once

#include <string_view>

namespace korven {

struct Failure {
  enum class Step {
    Opening,
    Reading,
    Writing,
    Truncating,
    Syncing,
    Naming,
    Closing
  };
  enum class Why {
    System,                 // the system refused: `error` says why
    EndOfInput,             // console input ended where a line was needed
    OpenOnTheOtherChannel,  // the file is open on the other channel, or is
                            // standard input, output or error
    Guarded,                // the file is the one the opening was to spare
    PipeOrSocket,           // a result would go to whoever reads it
    Locked,                 // another run holds the file's lock
    OpenedForReading,       // the file may only be read
    NameTaken,              // the result's name was taken by someone else
    NameKeptChanging,       // the name reached another file again and again
  };

  Step step;
  Why why;
  int error = 0;  // the system's error number, for Why::System
  // The file: the path that could not be opened, or the channel's.
  std::string_view file = {};
  // Whether the report quotes the path that could not be opened ("Cannot
  // open file '…': …") or gives the reason alone.
  bool quotesPath = true;
};

}  // namespace korven
