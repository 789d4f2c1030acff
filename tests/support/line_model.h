// The line reading rules restated byte by byte over a whole input held in
// memory: what each read of the line reader must give, and how much of the
// input it may have asked for by then.
#pragma once

#include <cstddef>
#include <string_view>

#include "dataset/limits.h"
#include "format/text.h"
#include "io/line_reader.h"

namespace korven::testing {

struct ExpectedRead {
  ReadStatus status = ReadStatus::Line;
  // Both refused-read statuses are right (skipLine does not tell them
  // apart for its callers).
  bool eitherFailure = false;
  // For a line from readLine (Line or TooLong): its stored bytes, blanks
  // after them.
  LineBuffer line;
  // The input bytes the reader must have received before it can answer;
  // an answer that depends on the end of the input needs one more than
  // the input has. A reader that asks the system for more while it holds
  // this many waits for bytes the read does not need.
  std::size_t neededBytes = 0;
};

class LineModel {
 public:
  // `failsAtEnd`: the system refuses the read that would report the end of
  // the input, and every read after it.
  LineModel(std::string_view input, bool skipByteOrderMark, bool failsAtEnd);

  ExpectedRead readLine();
  ExpectedRead skipLine();

 private:
  bool startRead(ExpectedRead& expected);
  void reachEnd(ExpectedRead& expected, ReadStatus status) const;
  void findEndOfLongLine(ExpectedRead& expected);

  std::string_view input_;
  std::size_t position_ = 0;
  bool checkByteOrderMark_;
  bool failsAtEnd_;
};

}  // namespace korven::testing
