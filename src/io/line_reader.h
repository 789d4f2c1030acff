// The one line reader: lines of at most LINE_WIDTH stored bytes, taken from
// a file descriptor through a fixed buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace korven {

enum class ReadStatus {
  Line,     // a line was stored (or, for skipLine, consumed)
  TooLong,  // the target was filled, and the line went on with a
            // byte that is neither a blank nor a line end; that byte
            // is left unread
  End,      // the input ended at the start of a line
  Failed,   // the system refused a read
};

struct ReadOutcome {
  ReadStatus status;
  int error = 0;  // errno of a refused read
  // For a stored line: its bytes before the blanks that fill the target.
  std::size_t length = 0;
};

// Reads lines from a file descriptor. A regular file is read in the pieces
// given at attach (at most 64 KiB); anything else (a terminal, a pipe) in
// pieces of at most 80 bytes, each asked for only when the bytes read hold
// no line end yet, so an interactive answer is taken as soon as its Return
// arrives. A piece may bring bytes beyond the line; they stay for the next
// read.
//
// A line ends at LF, CR or CR LF. When the bytes after a CR have not arrived
// yet the line is delivered at once, and an LF that then begins the next read
// is taken as the rest of that CR LF.
class LineReader {
 public:
  // The most bytes asked of the system at once, from a regular file.
  static constexpr std::size_t CAPACITY = 65536;

  // Starts reading `fd`. `skipByteOrderMark` drops the bytes EF BB BF when
  // the input begins with them, and keeps the input's first bytes
  // (inputStart). A regular file is asked for `filePiece`
  // bytes at a time (at most CAPACITY).
  void attach(int fd, bool regularFile, bool skipByteOrderMark,
              std::size_t filePiece = CAPACITY);
  // Forgets the descriptor and every byte read ahead.
  void detach();
  // The room the bytes read ahead are kept in: another may write into it
  // while the reader is detached, as the result file does once the data
  // sets are loaded.
  std::span<char, CAPACITY> room() { return bytes_; }

  // Reads one line into `target`: at most target.size() bytes (a data line
  // LINE_WIDTH, an answer at a prompt NAME_WIDTH), blanks after them. Beyond
  // that width the line end is found as before it (LF, CR or CR LF) across
  // blanks; the first other byte there gives TooLong at once, without
  // reading further.
  ReadOutcome readLine(std::span<char> target);
  // Reads one line as readLine does with a target of spare.size() bytes,
  // and sets `line` to its bytes (without the blanks): in the reader's own
  // buffer when the line stands there whole, otherwise in `spare`. `line`
  // is valid until the next read.
  ReadOutcome readLineView(std::span<char> spare, std::string_view& line);
  // How many bytes read from the input belong to no line taken yet, after
  // taking the LF of a CR LF whose CR ended the last line (which may need a
  // read). So much has been read ahead.
  std::size_t bytesReadAhead();
  // Whether the input began with a byte order mark that was dropped.
  bool droppedByteOrderMark() const { return droppedByteOrderMark_; }
  // The first bytes of the input as they came, a byte order mark
  // included, at most START_BYTES of them, for the caller to tell by them
  // what kind of file it reads: looked at with the byte order mark, so
  // known once readStart or the first line read has read them from an
  // input attached with `skipByteOrderMark`, and otherwise empty.
  static constexpr std::size_t START_BYTES = 64;
  // Where the byte order mark is still to be looked for, reads the first
  // START_BYTES bytes of the input (or all of a shorter one), keeps them
  // (inputStart) and drops the mark; nothing otherwise. No line is taken.
  // Returns 0, or the errno of the read that the system refused.
  int readStart();
  std::string_view inputStart() const {
    return {inputStart_.data(), inputStartLength_};
  }
  // Consumes bytes up to and including the next LF, or `most` bytes when
  // none of them is an LF: an input without line ends is not read for
  // ever. Line means an LF or `most` bytes were consumed; End means the
  // input ended first (whether or not bytes were consumed before it).
  ReadOutcome skipLine(
      std::size_t most = std::numeric_limits<std::size_t>::max());
  // How many bytes of the input lie before the first one that no line
  // taken yet has used: so many have been taken since attach.
  std::uint64_t bytesTaken() const { return bytesRead_ - available(); }

 private:
  enum class Fill { Bytes, End, Failed };
  Fill fill();
  // Drops a byte order mark at the very start, and the LF of a CR LF whose
  // CR ended the previous line; most lines have neither to drop. Returns
  // false, with `outcome` set, when the input ends or fails first.
  bool startOfLine(ReadOutcome& outcome) {
    return (!checkByteOrderMark_ && !lfMayFollowCr_) ||
           dropAtStartOfLine(outcome);
  }
  bool dropAtStartOfLine(ReadOutcome& outcome);
  ReadOutcome findEndOfLongLine();
  void takeLineEnd(std::size_t length);
  // The offset from the read position of the first LF or CR among the
  // `window` bytes there, or `window` when there is none.
  std::size_t lineEndWithin(std::size_t window);
  std::size_t available() const { return end_ - begin_; }

  int fd_ = -1;
  bool regularFile_ = false;
  std::size_t filePiece_ = CAPACITY;
  bool checkByteOrderMark_ = false;
  bool droppedByteOrderMark_ = false;
  std::array<char, START_BYTES> inputStart_{};
  std::size_t inputStartLength_ = 0;
  bool lfMayFollowCr_ = false;
  int error_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // No byte from begin_ up to this one is a CR (none when it lies before
  // begin_).
  std::size_t noCrBefore_ = 0;
  std::array<char, CAPACITY> bytes_;
};

}  // namespace korven
