// The two file channels: the data-file channel, which reads data file A and
// later data file B, and the result-file channel, which writes the result
// file. Opening, closing, and what happens when the system refuses.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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
  std::string_view path() const { return path_.view(); }
  // The subject of failure reports, for example "データファイルＡ".
  std::string_view subject() const { return subject_; }
  // The file the channel holds; kept after it is closed.
  FileIdentity identity() const { return identity_; }
  bool isSameFile(const FileIdentity& identity) const {
    return isOpen() && identity_ != FileIdentity{} && identity_ == identity;
  }

 protected:
  FileChannel() = default;
  ~FileChannel() = default;
  [[noreturn]] void fail(std::string_view action, int error) const;
  // Connects the channel to `fd`, opened under `path`, whose status the
  // system gave as `status`. The one way a channel takes a descriptor.
  void attach(int fd, const Path& path, std::string_view subject,
              const FileStatus& status);

  int fd_ = -1;
  Path path_{""};
  std::string_view subject_;
  FileIdentity identity_;
};

class DataFile final : public FileChannel {
 public:
  LineReader& reader() { return reader_; }
  // Ends the run with the system's description of a refused read.
  [[noreturn]] void failRead(int error) const;

 private:
  friend void openDataFile(DataFile&, std::string_view, std::string_view);
  friend void closeChannel(DataFile&);
  LineReader reader_;
};

// The first line is written out as soon as it is complete, and an old file
// is then cut right after it, so that a run which stops earlier leaves an
// existing file as it was. Later lines go through a 64 KiB buffer. A file
// opened for reading only ends the run at the first byte written. A new
// file has no name until its first line is written: a run that ends before
// leaves nothing behind. Where the system cannot make a file without a
// name, a new file that is closed with nothing written to it is removed
// again, while it is still locked and only if its name still reaches it.
// While open, the file is under an advisory exclusive lock.
class ResultFile final : public FileChannel,
                         public LineSink,
                         private ByteTarget {
 public:
  enum class Access { ReadWrite, ReadOnly, WriteOnly };
  // How the file came to be: it was there, or this run made it, with a name
  // or without one yet.
  enum class Origin { Existing, Created, Unnamed };

  void takePiece(std::string_view piece, bool endsLine) override;
  std::span<char> lineRoom(std::size_t most) override;
  void lineDone(std::size_t length) override;

 private:
  friend void openResultFile(ResultFile&, std::string_view, std::string_view,
                             FileIdentity);
  friend void closeChannel(ResultFile&);
  void writeOut(std::string_view bytes) override;
  void refuseWhenReadOnly() const;
  void lineEnded();
  void removeIfUnused();

  Access access_ = Access::ReadWrite;
  Origin origin_ = Origin::Existing;
  // The name a new file is made under: the result's own, or what the
  // symbolic link there names when that is nothing yet.
  Path newName_{""};
  bool wasEmpty_ = true;
  bool firstLineWritten_ = false;
  std::int64_t written_ = 0;
  ResultBuffer buffer_{*this};
};

// Connects `channel` to the existing file named `name`, for reading only.
// A missing or unreadable file, a directory, or a file already open on the
// result-file channel ends the run through failRun.
void openDataFile(DataFile& channel, std::string_view name,
                  std::string_view subject);

// Connects `channel` to the result file named `name`; an existing file is
// not cut here, and tried with read and write access, then read only, then
// write only. A missing one is made with mode 0666 less the umask, without
// a name until its first line (see ResultFile); through a symbolic link to
// nothing, under the name the link gives. The run ends through failRun,
// with no file created or changed, when the system refuses, when the name
// or the file opened is the file open on the data-file channel, `dataFileA`
// or standard input, output or error when they are files (by any link),
// when it is a pipe or a socket, or a file that another run holds locked.
// The name is checked again once the file is locked, and opened anew when
// it reaches another file by then.
void openResultFile(ResultFile& channel, std::string_view name,
                    std::string_view subject, FileIdentity dataFileA = {});

// Releases the data file and drops the input read ahead.
void closeChannel(DataFile& channel);
// Writes out the buffered output and releases the file; a refused write or
// close ends the run through failRun. A file the run made that got no line
// is gone.
void closeChannel(ResultFile& channel);

// Closes every file channel that is still open, as the process ends.
void closeOpenChannels();

// Opens each of standard input, output and error that the process was
// started without on /dev/null, so that no data file or result file can
// take its descriptor (a failure report would go into the result file).
// Ends the run through failRun when /dev/null cannot be opened.
void openMissingStandardStreams();

}  // namespace korven
