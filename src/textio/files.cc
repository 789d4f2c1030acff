#include "textio/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textio/run_end.h"
#include "textio/system_calls.h"

namespace korven {

namespace {

// The channels that are open now, so that the end of the process can close
// them whatever way it takes.
DataFile* openData = nullptr;
ResultFile* openResult = nullptr;

constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask

constexpr std::string_view ALREADY_OPEN = "File already opened in another unit";
constexpr std::string_view OPENED_FOR_READ =
    "Cannot write to file opened for READ";

[[noreturn]] void failOpening(std::string_view subject, const Path& path,
                              int error) {
  // "Cannot open file '%s': %s"
  std::array<char, 512> message;
  std::size_t length = 0;
  const auto append = [&](std::string_view part) {
    const std::size_t taken = std::min(part.size(), message.size() - length);
    std::memcpy(message.data() + length, part.data(), taken);
    length += taken;
  };
  append("Cannot open file '");
  append(path.view());
  append("': ");
  append(describeError(error));
  failRun({message.data(), length}, {"opening", subject});
}

// Fails when `path` names the file open on the other channel. A path that
// names no file conflicts with nothing.
void refuseFileOpenElsewhere(const FileChannel* other, const Path& path,
                             std::string_view subject) {
  if (other == nullptr) return;
  struct stat status;
  if (systemCalls().stat(path.c_str(), &status) != 0) return;
  if (other->isSameFile(status.st_dev, status.st_ino)) {
    failRun(ALREADY_OPEN, {"opening", subject});
  }
}

}  // namespace

Path::Path(std::string_view name) {
  name = name.substr(0, std::min(name.size(), name.find('\0')));
  while (!name.empty() && name.back() == BLANK) name.remove_suffix(1);
  length_ = std::min(name.size(), static_cast<std::size_t>(MAX_NAME_LENGTH));
  std::memcpy(bytes_.data(), name.data(), length_);
  bytes_[length_] = '\0';
}

void FileChannel::fail(std::string_view action, int error) const {
  failRun(describeError(error), {action, subject_, path(), true});
}

void FileChannel::attach(int fd, const Path& path, std::string_view subject,
                         const struct stat& status) {
  fd_ = fd;
  path_ = path;
  subject_ = subject;
  device_ = status.st_dev;
  serial_ = status.st_ino;
}

void openDataFile(DataFile& channel, std::string_view name,
                  std::string_view subject) {
  const Path path(name);
  refuseFileOpenElsewhere(openResult, path, subject);
  // Only ever read: the program never writes a data file.
  const int fd = systemCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) failOpening(subject, path, errno);
  struct stat status;
  int refusal = 0;
  if (systemCalls().fstat(fd, &status) != 0) {
    refusal = errno;
  } else if (S_ISDIR(status.st_mode)) {
    refusal = EISDIR;
  }
  if (refusal != 0) {
    systemCalls().close(fd);
    failOpening(subject, path, refusal);
  }
  channel.attach(fd, path, subject, status);
  channel.reader_.attach(fd, S_ISREG(status.st_mode), true);
  openData = &channel;
}

void openResultFile(ResultFile& channel, std::string_view name,
                    std::string_view subject) {
  using Access = ResultFile::Access;
  const Path path(name);
  refuseFileOpenElsewhere(openData, path, subject);
  SystemCalls& calls = systemCalls();
  Access access = Access::ReadWrite;
  int fd =
      calls.open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    access = Access::ReadOnly;
    fd = calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == ENOENT)) {
      access = Access::WriteOnly;
      fd = calls.open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                      NEW_FILE_MODE);
    }
  }
  if (fd < 0) failOpening(subject, path, errno);
  struct stat status;
  if (calls.fstat(fd, &status) != 0) {
    const int error = errno;
    calls.close(fd);
    failOpening(subject, path, error);
  }
  channel.attach(fd, path, subject, status);
  channel.access_ = access;
  // Only a regular file with content has old lines to replace.
  channel.wasEmpty_ = !S_ISREG(status.st_mode) || status.st_size == 0;
  channel.firstLineWritten_ = false;
  channel.written_ = 0;
  channel.buffer_.discard();
  openResult = &channel;
}

void ResultFile::refuseWhenReadOnly() const {
  if (access_ == Access::ReadOnly) {
    failRun(OPENED_FOR_READ, {"writing", subject_, path(), true});
  }
}

void ResultFile::takePiece(std::string_view piece, bool endsLine) {
  refuseWhenReadOnly();
  buffer_.put(piece, endsLine);
  if (endsLine) lineEnded();
}

std::span<char> ResultFile::lineRoom(std::size_t most) {
  refuseWhenReadOnly();
  return buffer_.room(most);
}

void ResultFile::lineDone(std::size_t length) {
  buffer_.lineAdded(length);
  lineEnded();
}

void ResultFile::lineEnded() {
  if (firstLineWritten_) return;
  firstLineWritten_ = true;
  buffer_.flush();
  // Never cut before the first line is out: a run that stops earlier leaves
  // an existing file as it was.
  if (!wasEmpty_ && systemCalls().ftruncate(fd_, written_) != 0) {
    fail("cutting", errno);
  }
}

void ResultFile::writeOut(std::string_view bytes) {
  const int error = writeFully(fd_, bytes);
  if (error != 0) fail("writing", error);
  written_ += static_cast<off_t>(bytes.size());
}

void closeChannel(DataFile& channel) {
  if (!channel.isOpen()) return;
  channel.reader_.detach();
  // Nothing is lost if the system refuses to close a file that was only read.
  systemCalls().close(channel.fd_);
  channel.fd_ = -1;
  if (openData == &channel) openData = nullptr;
}

void closeChannel(ResultFile& channel) {
  if (!channel.isOpen()) return;
  channel.buffer_.flush();
  const int fd = channel.fd_;
  channel.fd_ = -1;
  if (openResult == &channel) openResult = nullptr;
  // After EINTR the descriptor is released all the same.
  if (systemCalls().close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    // The channel is closed now; report with its name all the same.
    failRun(describeError(error),
            {"closing", channel.subject(), channel.path(), true});
  }
}

void closeOpenChannels() {
  if (openData != nullptr) closeChannel(*openData);
  if (openResult != nullptr) closeChannel(*openResult);
}

}  // namespace korven
