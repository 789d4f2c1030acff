#include "support/line_model.h"

#include <algorithm>

namespace korven::testing {

namespace {
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// The first bytes of a data file that its reader keeps, to tell by them
// what kind of file it is (a UTF-16 text without a mark is told by the
// NULs among its first 64).
constexpr std::size_t START_BYTES = 64;
}  // namespace

LineModel::LineModel(std::string_view input, bool skipByteOrderMark,
                     bool failsAtEnd)
    : input_(input),
      checkByteOrderMark_(skipByteOrderMark),
      failsAtEnd_(failsAtEnd) {
  if (skipByteOrderMark && input.starts_with(BYTE_ORDER_MARK)) {
    position_ = BYTE_ORDER_MARK.size();
  }
}

// Where a byte order mark is looked for, the first read waits for the
// input's first 64 bytes, or for the end of a shorter input; when that
// end is a refused read, the read fails before its line has begun.
bool LineModel::startRead(ExpectedRead& expected) {
  fillBlanks(expected.line);
  if (!checkByteOrderMark_) return true;
  checkByteOrderMark_ = false;
  if (input_.size() >= START_BYTES) {
    expected.neededBytes = START_BYTES;
    return true;
  }
  expected.neededBytes = input_.size() + 1;
  if (!failsAtEnd_) return true;
  expected.status = ReadStatus::Failed;
  return false;
}

// Meeting the end of the input: `status` is what a plain end gives; a
// refused read there fails instead.
void LineModel::reachEnd(ExpectedRead& expected, ReadStatus status) const {
  expected.neededBytes = input_.size() + 1;
  if (!failsAtEnd_) {
    expected.status = status;
  } else if (status == ReadStatus::End) {
    expected.status = ReadStatus::Failed;
  } else {
    expected.status = ReadStatus::Failed;
  }
}

ExpectedRead LineModel::readLine() {
  ExpectedRead expected;
  if (!startRead(expected)) return expected;
  std::size_t stored = 0;
  for (;;) {
    if (position_ == input_.size()) {
      reachEnd(expected, stored == 0 ? ReadStatus::End : ReadStatus::Line);
      return expected;
    }
    const char byte = input_[position_++];
    if (byte == '\n' || byte == '\r') {
      expected.neededBytes = std::max(expected.neededBytes, position_);
      // The LF of a CR LF is taken when it is there; the read does not wait
      // for it.
      if (byte == '\r' && position_ < input_.size() &&
          input_[position_] == '\n') {
        ++position_;
      }
      return expected;
    }
    expected.line[stored++] = byte;
    if (stored == LINE_WIDTH) {
      findEndOfLongLine(expected);
      return expected;
    }
  }
}

// Beyond the stored bytes blanks are filler; the line ends at an LF, a CR
// or a CR LF as before, and any other byte refuses it as soon as it has
// arrived, staying unread.
void LineModel::findEndOfLongLine(ExpectedRead& expected) {
  while (position_ < input_.size() && input_[position_] == BLANK) ++position_;
  if (position_ == input_.size()) {
    reachEnd(expected, ReadStatus::Line);
    return;
  }
  const char byte = input_[position_];
  expected.neededBytes = std::max(expected.neededBytes, position_ + 1);
  if (byte != '\n' && byte != '\r') {
    expected.status = ReadStatus::TooLong;
    return;
  }
  ++position_;
  if (byte == '\r' && position_ < input_.size() && input_[position_] == '\n') {
    ++position_;
  }
}

ExpectedRead LineModel::skipLine() {
  ExpectedRead expected;
  if (!startRead(expected)) {
    expected.eitherFailure = true;
    return expected;
  }
  const std::size_t lf = input_.find('\n', position_);
  if (lf == std::string_view::npos) {
    position_ = input_.size();
    reachEnd(expected, ReadStatus::End);
    expected.eitherFailure = failsAtEnd_;
    return expected;
  }
  position_ = lf + 1;
  expected.neededBytes = std::max(expected.neededBytes, position_);
  return expected;
}

}  // namespace korven::testing
