// Line input: the answers and waits read from console input, and the lines
// of a data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "io/failure.h"
#include "io/files.h"
#include "io/line_reader.h"

namespace korven {

struct ConsoleRead {
  enum class Status {
    Stored,   // an answer is in the target
    TooLong,  // the answer went on beyond the target with more than blanks:
              // taking its first bytes would name another file
    Failed,   // console input ended, or the system refused a read
  };
  Status status;
  Failure failure = {Failure::Step::Reading, Failure::Why::System};
};

// Console input, on standard input or, for a test, any descriptor; its kind
// (regular file or not) is learned at the first read. A wait for Return
// takes at most `waitRoom` bytes (the room of one answer) without a line
// end, and then ends as a Return would: an input without line ends does not
// hold it for ever. Console input that is a regular file is left, should a
// signal end the run, just after the last line the run took.
class ConsoleInput {
 public:
  ConsoleInput(int fd, std::size_t waitRoom) : fd_(fd), waitRoom_(waitRoom) {}

  // Reads one line into `target` (at most target.size() bytes, blanks
  // after them). The end of console input and a refused read fail.
  ConsoleRead readLine(std::span<char> target);
  // Consumes input up to and including the next LF, as a wait for Return
  // does. The end of console input ends the wait as a Return would; only a
  // refused read fails.
  std::optional<Failure> skipLine();
  // Waits for a Return as skipLine does, but whatever ends it, and nothing
  // fails: for the last wait of a run that ends anyway. The rest of an
  // answer refused for its length is no Return: it is taken first.
  void awaitLine();
  // Console input that is a regular file is left just after the last line
  // the run took, as POSIX utilities leave it, so that whoever reads it next
  // gets the rest: the bytes read ahead are given back, and the rest of an
  // answer refused for its length is taken first. From a pipe or a terminal
  // nothing can be given back. Failures change nothing.
  void giveBack();

 private:
  LineReader& reader();
  Failure failure(Failure::Why why, int error = 0) const;
  void takeTheRestOfACutAnswer();
  void keepThePlaceForASignal();

  int fd_;
  std::size_t waitRoom_;
  bool attached_ = false;
  bool regularFile_ = false;
  // Where the file stood when it was first read; -1 when unknown.
  std::int64_t start_ = -1;
  // The last answer was refused before its line end: the rest of its line
  // is still to be read.
  bool answerCutShort_ = false;
  LineReader reader_;
};

struct DataLine {
  enum class Status {
    Stored,   // a line is in the target
    TooLong,  // the target is full, but the line went on with more than
              // blanks
    End,      // no more lines
    Failed,   // the system refused a read: a data set is never cut short
              // quietly
  };
  Status status;
  // The bytes of a line that is there, without the blanks that fill a
  // LineBuffer; valid until the next read on the channel.
  std::string_view line = {};
  Failure failure = {Failure::Step::Reading, Failure::Why::System};
};

// Reads the next line of the data file open on `channel`; `spare` holds it
// when it does not stand whole in the channel's buffer, and its size is the
// width of a line.
DataLine readDataLine(DataFile& channel, std::span<char> spare);

}  // namespace korven
