#include "io/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encoding/text_encoding.h"
#include "format/text.h"
#include "platform/system_calls.h"

namespace korven {

namespace {
constexpr std::size_t INTERACTIVE_PIECE = 80;
}  // namespace

void LineReader::attach(int fd, bool regularFile, bool skipByteOrderMark,
                        std::size_t filePiece) {
  fd_ = fd;
  regularFile_ = regularFile;
  filePiece_ = std::min(filePiece, CAPACITY);
  checkByteOrderMark_ = skipByteOrderMark;
  droppedByteOrderMark_ = false;
  inputStartLength_ = 0;
  lfMayFollowCr_ = false;
  error_ = 0;
  bytesRead_ = 0;
  begin_ = end_ = 0;
  noCrBefore_ = 0;
}

void LineReader::detach() { attach(-1, false, false); }

LineReader::Fill LineReader::fill() {
  // Bytes that move or are read anew over others may be CRs.
  if (begin_ == end_) {
    begin_ = end_ = 0;
    noCrBefore_ = 0;
  }
  if (end_ == CAPACITY) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, available());
    end_ -= begin_;
    begin_ = 0;
    noCrBefore_ = 0;
  }
  std::size_t wanted = CAPACITY - end_;
  wanted = std::min(wanted, regularFile_ ? filePiece_ : INTERACTIVE_PIECE);
  for (;;) {
    const ssize_t got = systemCalls().read(fd_, bytes_.data() + end_, wanted);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      bytesRead_ += static_cast<std::uint64_t>(got);
      return Fill::Bytes;
    }
    if (got == 0) return Fill::End;
    if (kindOfError(errno) == ErrorKind::Interrupted) continue;
    // Input in non-blocking mode has nothing yet: wait for it, as a read
    // in blocking mode would.
    if (kindOfError(errno) == ErrorKind::WouldBlock) {
      if (systemCalls().waitForInput(fd_) == 0 ||
          kindOfError(errno) == ErrorKind::Interrupted) {
        continue;
      }
    }
    error_ = errno;
    return Fill::Failed;
  }
}

int LineReader::readStart() {
  if (!checkByteOrderMark_) return 0;
  checkByteOrderMark_ = false;
  while (available() < START_BYTES) {
    const Fill got = fill();
    if (got == Fill::End) break;
    if (got == Fill::Failed) return error_;
  }
  inputStartLength_ = std::min(available(), START_BYTES);
  std::memcpy(inputStart_.data(), bytes_.data() + begin_, inputStartLength_);
  if (inputStart().starts_with(BYTE_ORDER_MARK)) {
    begin_ += BYTE_ORDER_MARK.size();
    droppedByteOrderMark_ = true;
  }
  return 0;
}

bool LineReader::dropAtStartOfLine(ReadOutcome& outcome) {
  if (const int error = readStart(); error != 0) {
    outcome = {ReadStatus::Failed, error};
    return false;
  }
  if (lfMayFollowCr_) {
    if (available() == 0) {
      const Fill got = fill();
      if (got != Fill::Bytes) {
        outcome = {got == Fill::End ? ReadStatus::End : ReadStatus::Failed,
                   error_};
        return false;
      }
    }
    lfMayFollowCr_ = false;
    if (bytes_[begin_] == '\n') ++begin_;
  }
  return true;
}

std::size_t LineReader::lineEndWithin(std::size_t window) {
  const char* start = bytes_.data() + begin_;
  const auto* lf = static_cast<const char*>(std::memchr(start, '\n', window));
  const std::size_t beforeLf =
      lf != nullptr ? static_cast<std::size_t>(lf - start) : window;
  // The next CR is looked for in all the bytes read, not line by line:
  // most inputs have none.
  if (noCrBefore_ < begin_ + beforeLf) {
    const std::size_t from = std::max(begin_, noCrBefore_);
    const auto* cr = static_cast<const char*>(
        std::memchr(bytes_.data() + from, '\r', end_ - from));
    noCrBefore_ =
        cr != nullptr ? static_cast<std::size_t>(cr - bytes_.data()) : end_;
  }
  return std::min(noCrBefore_ - begin_, beforeLf);
}

// Consumes the `length` bytes before the line end at the read position, and
// the line end: an LF, a CR, or a CR and the LF after it.
void LineReader::takeLineEnd(std::size_t length) {
  begin_ += length;
  const char lineEnd = bytes_[begin_++];
  if (lineEnd != '\r') return;
  if (available() == 0) {
    lfMayFollowCr_ = true;
  } else if (bytes_[begin_] == '\n') {
    ++begin_;
  }
}

ReadOutcome LineReader::readLineView(std::span<char> spare,
                                     std::string_view& line) {
  ReadOutcome outcome{ReadStatus::Line};
  if (!startOfLine(outcome)) return outcome;
  // Most lines stand whole, line end included, in the bytes read already.
  const char* start = bytes_.data() + begin_;
  const std::size_t window = std::min(available(), spare.size());
  const std::size_t length = window == 0 ? 0 : lineEndWithin(window);
  if (length < window) {
    line = {start, length};
    takeLineEnd(length);
    outcome.length = length;
    return outcome;
  }
  outcome = readLine(spare);
  line = {spare.data(), outcome.length};
  return outcome;
}

ReadOutcome LineReader::readLine(std::span<char> target) {
  ReadOutcome outcome{ReadStatus::Line};
  if (!startOfLine(outcome)) return outcome;
  const std::size_t width = target.size();
  std::size_t stored = 0;
  for (;;) {
    if (available() == 0) {
      const Fill got = fill();
      if (got == Fill::End) {
        if (stored == 0) return {ReadStatus::End};
        break;  // a last line without a line end
      }
      if (got == Fill::Failed) {
        return {ReadStatus::Failed, error_};
      }
    }
    const char* start = bytes_.data() + begin_;
    const std::size_t window = std::min(available(), width - stored);
    const std::size_t length = lineEndWithin(window);
    if (length < window) {
      std::memcpy(target.data() + stored, start, length);
      stored += length;
      takeLineEnd(length);
      break;
    }
    std::memcpy(target.data() + stored, start, window);
    stored += window;
    begin_ += window;
    if (stored == width) {
      ReadOutcome longLine = findEndOfLongLine();
      longLine.length = stored;
      return longLine;
    }
  }
  fillBlanks(target.subspan(stored));
  outcome.length = stored;
  return outcome;
}

// After a full target only blanks may come before the line end.
// Any other byte refuses the line as soon as it has arrived, so an endless
// input without line ends is not read on and on.
ReadOutcome LineReader::findEndOfLongLine() {
  for (;;) {
    if (available() == 0) {
      const Fill got = fill();
      if (got == Fill::End) return {ReadStatus::Line};
      if (got == Fill::Failed) return {ReadStatus::Failed, error_};
    }
    const char* start = bytes_.data() + begin_;
    const std::size_t count = available();
    std::size_t blanks = 0;
    while (blanks < count && start[blanks] == BLANK) ++blanks;
    if (blanks == count) {
      begin_ = end_;
      continue;
    }
    const char next = start[blanks];
    if (next != '\n' && next != '\r') {
      begin_ += blanks;
      return {ReadStatus::TooLong};
    }
    takeLineEnd(blanks);
    return {ReadStatus::Line};
  }
}

std::size_t LineReader::bytesReadAhead() {
  if (lfMayFollowCr_) {
    ReadOutcome ignored{ReadStatus::Line};
    (void)dropAtStartOfLine(ignored);
  }
  return available();
}

ReadOutcome LineReader::skipLine(std::size_t most) {
  ReadOutcome outcome{ReadStatus::Line};
  if (!startOfLine(outcome)) return outcome;
  for (;;) {
    if (available() == 0) {
      const Fill got = fill();
      // Once the room is taken the input may end: that was the Return.
      if (got == Fill::End) {
        return {most == 0 ? ReadStatus::Line : ReadStatus::End};
      }
      if (got == Fill::Failed) return {ReadStatus::Failed, error_};
    }
    const char* start = bytes_.data() + begin_;
    // Within the room, and the line end right after it.
    const std::size_t window = available() > most ? most + 1 : available();
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', window));
    if (lf != nullptr) {
      begin_ += static_cast<std::size_t>(lf - start) + 1;
      return outcome;
    }
    if (window > most) {
      begin_ += most;
      return outcome;
    }
    begin_ += window;
    most -= window;
  }
}
}  // namespace korven
