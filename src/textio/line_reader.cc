#include "textio/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textio/system_calls.h"

namespace korven {

namespace {
constexpr std::size_t INTERACTIVE_PIECE = 80;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
}  // namespace

void LineReader::attach(int fd, bool regularFile, bool skipByteOrderMark) {
  fd_ = fd;
  regularFile_ = regularFile;
  checkByteOrderMark_ = skipByteOrderMark;
  lfMayFollowCr_ = false;
  error_ = 0;
  begin_ = end_ = crAt_ = 0;
}

void LineReader::detach() { attach(-1, false, false); }

LineReader::Fill LineReader::fill() {
  if (begin_ == end_) begin_ = end_ = crAt_ = 0;
  if (end_ == bytes_.size()) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, available());
    end_ -= begin_;
    begin_ = 0;
    crAt_ = findCarriageReturn(0);
  }
  std::size_t wanted = bytes_.size() - end_;
  if (!regularFile_) wanted = std::min(wanted, INTERACTIVE_PIECE);
  for (;;) {
    const ssize_t got = systemCalls().read(fd_, bytes_.data() + end_, wanted);
    if (got > 0) {
      const std::size_t oldEnd = end_;
      end_ += static_cast<std::size_t>(got);
      // No CR was known before the new bytes: look for one among them.
      if (crAt_ == oldEnd) crAt_ = findCarriageReturn(oldEnd);
      return Fill::Bytes;
    }
    if (got == 0) return Fill::End;
    if (errno != EINTR) {
      error_ = errno;
      return Fill::Failed;
    }
  }
}

std::size_t LineReader::findCarriageReturn(std::size_t from) const {
  const auto* cr = static_cast<const char*>(
      std::memchr(bytes_.data() + from, '\r', end_ - from));
  return cr != nullptr ? static_cast<std::size_t>(cr - bytes_.data()) : end_;
}

bool LineReader::holdsCarriageReturn(std::size_t length) {
  if (crAt_ < begin_) crAt_ = findCarriageReturn(begin_);
  return crAt_ < begin_ + length;
}

// Drops a byte order mark at the very start, and the LF of a CR LF whose CR
// ended the previous line. Returns false, with `outcome` set, when the input
// ends or fails first.
bool LineReader::startOfLine(ReadOutcome& outcome) {
  if (checkByteOrderMark_) {
    checkByteOrderMark_ = false;
    while (available() < BYTE_ORDER_MARK.size()) {
      const Fill got = fill();
      if (got == Fill::End) break;
      if (got == Fill::Failed) {
        outcome = {ReadStatus::FailedAtStart, error_};
        return false;
      }
    }
    if (std::string_view(bytes_.data() + begin_, available())
            .starts_with(BYTE_ORDER_MARK)) {
      begin_ += BYTE_ORDER_MARK.size();
    }
  }
  if (lfMayFollowCr_) {
    if (available() == 0) {
      const Fill got = fill();
      if (got != Fill::Bytes) {
        outcome = {
            got == Fill::End ? ReadStatus::End : ReadStatus::FailedAtStart,
            error_};
        return false;
      }
    }
    lfMayFollowCr_ = false;
    if (bytes_[begin_] == '\n') ++begin_;
  }
  return true;
}

ReadOutcome LineReader::readLine(LineBuffer& target) {
  ReadOutcome outcome{ReadStatus::Line};
  if (!startOfLine(outcome)) return outcome;
  std::size_t stored = 0;
  for (;;) {
    if (available() == 0) {
      const Fill got = fill();
      if (got == Fill::End) {
        if (stored == 0) return {ReadStatus::End};
        break;  // a last line without a line end
      }
      if (got == Fill::Failed) {
        return {stored == 0 ? ReadStatus::FailedAtStart : ReadStatus::Failed,
                error_};
      }
    }
    const char* start = bytes_.data() + begin_;
    const std::size_t window =
        std::min(available(), static_cast<std::size_t>(LINE_WIDTH) - stored);
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', window));
    const std::size_t beforeLf =
        lf != nullptr ? static_cast<std::size_t>(lf - start) : window;
    // Most files hold no CR at all: one search per buffer tells.
    const auto* cr =
        holdsCarriageReturn(beforeLf)
            ? static_cast<const char*>(std::memchr(start, '\r', beforeLf))
            : nullptr;
    const char* lineEnd = cr != nullptr ? cr : lf;
    if (lineEnd != nullptr) {
      const auto length = static_cast<std::size_t>(lineEnd - start);
      std::memcpy(target.data() + stored, start, length);
      stored += length;
      begin_ += length + 1;
      if (*lineEnd == '\r') {
        if (available() == 0) {
          lfMayFollowCr_ = true;
        } else if (bytes_[begin_] == '\n') {
          ++begin_;
        }
      }
      break;
    }
    std::memcpy(target.data() + stored, start, window);
    stored += window;
    begin_ += window;
    if (stored == static_cast<std::size_t>(LINE_WIDTH)) {
      return discardRestOfLongLine();
    }
  }
  fillBlanks(std::span(target).subspan(stored));
  return outcome;
}

ReadOutcome LineReader::discardRestOfLongLine() {
  bool crPending = false;
  bool cutContent = false;
  for (;;) {
    if (available() == 0) {
      const Fill got = fill();
      if (got == Fill::End) return {ReadStatus::Line, 0, cutContent};
      if (got == Fill::Failed) return {ReadStatus::Failed, error_};
    }
    const char* start = bytes_.data() + begin_;
    const auto* lf =
        static_cast<const char*>(std::memchr(start, '\n', available()));
    const std::size_t span =
        lf != nullptr ? static_cast<std::size_t>(lf - start) : available();
    for (std::size_t i = 0; i < span && !cutContent; ++i) {
      // Only a CR at the very end of the line is its line end.
      if (crPending || (start[i] != '\r' && start[i] != BLANK)) {
        cutContent = true;
      }
      crPending = start[i] == '\r';
    }
    if (lf != nullptr) {
      begin_ += span + 1;
      return {ReadStatus::Line, 0, cutContent};
    }
    begin_ = end_;
  }
}

ReadOutcome LineReader::skipLine() {
  ReadOutcome outcome{ReadStatus::Line};
  if (!startOfLine(outcome)) return outcome;
  for (;;) {
    if (available() == 0) {
      const Fill got = fill();
      if (got == Fill::End) return {ReadStatus::End};
      if (got == Fill::Failed) return {ReadStatus::Failed, error_};
    }
    const char* start = bytes_.data() + begin_;
    const auto* lf =
        static_cast<const char*>(std::memchr(start, '\n', available()));
    if (lf != nullptr) {
      begin_ += static_cast<std::size_t>(lf - start) + 1;
      return outcome;
    }
    begin_ = end_;
  }
}

}  // namespace korven
