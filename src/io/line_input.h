// Line input: the answers and waits read from console input, and the lines
// of a data file.
#pragma once

#include <span>
#include <string_view>

#include "io/files.h"

namespace korven {

enum class ConsoleLine {
  Stored,   // an answer is in the target
  TooLong,  // the answer went on beyond the target with more than blanks:
            // taking its first bytes would name another file
};

// Reads one line of console input into `target` (at most target.size()
// bytes, blanks after them). When console input has ended or fails, the run
// ends through failRun, naming `subject` as what was being read.
ConsoleLine readConsoleLine(std::span<char> target, std::string_view subject);

// Consumes console input up to and including the next LF, as a wait for
// Return does. The end of console input ends the wait as a Return would; a
// refused read ends the run through failRun.
void skipConsoleLine(std::string_view subject);

// Waits for a Return as skipConsoleLine does, but quietly: the end of
// console input or a refused read ends the wait too, and nothing is
// reported. For the last wait of a run that ends anyway.
void awaitConsoleLine();

// Console input that is a regular file is left just after the last line
// the run took, as POSIX utilities leave it, so that whoever reads it next
// gets the rest; the bytes read ahead are given back. From a pipe or a
// terminal nothing can be given back. Failures change nothing.
void giveBackConsoleInput();

struct DataLine {
  enum class Status {
    Stored,   // a line is in the target
    TooLong,  // the target is full, but the line went on with more than
              // blanks
    End,      // no more lines
  };
  Status status;
  // The bytes of a line that is there, without the blanks that fill a
  // LineBuffer; valid until the next read on the channel.
  std::string_view line = {};
};

// Reads the next line of the data file open on `channel`; `spare` holds it
// when it does not stand whole in the channel's buffer.
// A read that the system refuses ends the run through failRun, naming the
// file: a data set is never cut short quietly.
DataLine readDataLine(DataFile& channel, std::span<char> spare);

// Puts console input on `fd` (standard input unless a test says otherwise);
// its kind (regular file or not) is learned at the first read.
void useConsoleInput(int fd);

}  // namespace korven
