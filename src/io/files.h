// The file channels' common ground, and the data-file channel, which reads
// data file A and later data file B: opening, closing, and what happens
// when the system refuses. The result-file channel is in result_channel.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/failure.h"
#include "io/line_reader.h"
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

// Connects `channel` to the existing file named `name`, for reading only.
// A missing or unreadable file, a directory, or the file open on `other`
// (if given) is refused: the channel stays closed and the failure says
// why.
std::optional<Failure> openDataFile(DataFile& channel, std::string_view name,
                                    const FileChannel* other = nullptr);

// Releases the data file and drops the input read ahead.
void closeChannel(DataFile& channel);

// Opens each of standard input, output and error that the process was
// started without on the null device, so that no data file or result file
// can take its descriptor (a failure report would go into the result file).
std::optional<Failure> openMissingStandardStreams();

}  // namespace korven
