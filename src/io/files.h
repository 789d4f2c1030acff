// The two file channels: the data-file channel, which reads data file A and
// later data file B, and the result-file channel, which writes the result
// file. Opening, closing, and what happens when the system refuses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/failure.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"
#include "platform/system_calls.h"

namespace korven {

// The path of a name: its bytes with the trailing blanks removed and cut
// before the first NUL. Leading blanks, tabs and every other byte stay.
class Path {
 public:
  explicit Path(std::string_view name);
  const char* c_str() const { return bytes_.data(); }
  std::string_view view() const { return {bytes_.data(), length_}; }
  // Puts what the symbolic link at `link` names in place of this path;
  // false, with the path unchanged, when `link` is no link.
  bool takeLinkTarget(const Path& link);

 private:
  std::array<char, MAX_PATH_BYTES> bytes_;
  std::size_t length_;
};

// What a file channel has in common: the open file and its name.
class FileChannel {
 public:
  bool isOpen() const { return fd_ >= 0; }
  // The name the channel was last asked to open.
  std::string_view path() const { return path_.view(); }
  // The file the channel holds; kept after it is closed.
  FileIdentity identity() const { return identity_; }
  bool isSameFile(const FileIdentity& identity) const {
    return isOpen() && identity_ != FileIdentity{} && identity_ == identity;
  }

 protected:
  FileChannel() = default;
  ~FileChannel() = default;
  // A failure of `step` on this channel's file, for the system's `error`.
  Failure failureOf(Failure::Step step, int error) const {
    return {step, Failure::Why::System, error, path()};
  }
  // Connects the channel to `fd`, opened under its path, whose status the
  // system gave as `status`. The one way a channel takes a descriptor.
  void attach(int fd, const FileStatus& status);

  int fd_ = -1;
  Path path_{""};
  FileIdentity identity_;
};

class DataFile final : public FileChannel {
 public:
  LineReader& reader() { return reader_; }
  // The failure of a read that the system refused with `error`.
  Failure readFailure(int error) const {
    return failureOf(Failure::Step::Reading, error);
  }

 private:
  friend std::optional<Failure> openDataFile(DataFile&, std::string_view,
                                             const FileChannel*);
  friend void closeChannel(DataFile&);
  LineReader reader_;
};

// The files a result file must never be, besides standard input, output
// and error where they are files: the data file open on the other channel,
// and one more that the caller names (data file A).
struct ResultGuards {
  const FileChannel* openData = nullptr;
  FileIdentity spared = {};
};

// The first line is written out as soon as it is complete, and an old file
// is then cut right after it, so that a run which stops earlier leaves an
// existing file as it was. Later lines go through a 64 KiB buffer. A new
// file has no name until its first line is written: a run that ends before
// leaves nothing behind. Where the system cannot make a file without a
// name, a new file that is closed with nothing written to it is removed
// again, while it is still locked and only if its name still reaches it.
// While open, the file is under an advisory exclusive lock.
//
// The first write that fails (refused by the system, or to a file that may
// only be read) is kept as the channel's failure, and everything written
// after it is dropped: the caller asks for failure() once it has written.
class ResultFile final : public FileChannel,
                         public PieceSink,
                         private ByteTarget {
 public:
  enum class Access { ReadWrite, ReadOnly, WriteOnly };
  // How the file came to be: it was there, or this run made it, with a name
  // or without one yet.
  enum class Origin { Existing, Created, Unnamed };

  void takePiece(std::string_view piece, bool endsLine) override;
  // The first failure of a write, if one failed.
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  friend std::optional<Failure> openResultFile(ResultFile&, std::string_view,
                                               const ResultGuards&);
  friend std::optional<Failure> closeChannel(ResultFile&);
  void writeOut(std::string_view bytes) override;
  bool refusesWrites();
  void firstLineEnded();
  void keepFailure(const Failure& failure);
  void removeIfUnused();

  Access access_ = Access::ReadWrite;
  Origin origin_ = Origin::Existing;
  // The name a new file is made under: the result's own, or what the
  // symbolic link there names when that is nothing yet.
  Path newName_{""};
  bool wasEmpty_ = true;
  bool firstLineWritten_ = false;
  std::int64_t written_ = 0;
  std::optional<Failure> failure_;
  // A write has failed, or the file may only be read: one flag for the
  // rows to test.
  bool writesGoNowhere_ = false;
  ResultBuffer buffer_{*this};
};

// Connects `channel` to the existing file named `name`, for reading only.
// A missing or unreadable file, a directory, or the file open on `other`
// (if given) is refused: the channel stays closed and the failure says
// why.
std::optional<Failure> openDataFile(DataFile& channel, std::string_view name,
                                    const FileChannel* other = nullptr);

// Connects `channel` to the result file named `name`; an existing file is
// not cut here, and tried with read and write access, then read only, then
// write only. A missing one is made with mode 0666 less the umask, without
// a name until its first line (see ResultFile); through a symbolic link to
// nothing, under the name the link gives. Refused, with no file created or
// changed and the channel closed, when the system refuses, when the name or
// the file opened is one of `guards` or standard input, output or error
// when they are files (by any link), when it is a pipe or a socket, or a
// file that another run holds locked. The name is checked again once the
// file is locked, and opened anew when it reaches another file by then.
std::optional<Failure> openResultFile(ResultFile& channel,
                                      std::string_view name,
                                      const ResultGuards& guards = {});

// Releases the data file and drops the input read ahead.
void closeChannel(DataFile& channel);
// Writes out the buffered output, unless a write has failed, and releases
// the file. A file the run made that got no line is gone. Returns the
// failure of a write or a close the system refused, if the channel had none
// before.
std::optional<Failure> closeChannel(ResultFile& channel);

// Opens each of standard input, output and error that the process was
// started without on the null device, so that no data file or result file
// can take its descriptor (a failure report would go into the result file).
std::optional<Failure> openMissingStandardStreams();

}  // namespace korven
