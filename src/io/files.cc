#include "io/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "format/text.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

using Step = Failure::Step;
using Why = Failure::Why;

// An opening refused for `why`, naming the path it was asked to open.
Failure openingFailure(const FileChannel& channel, Why why, int error = 0) {
  return {Step::Opening, why, error, channel.path()};
}

// Whether `file` is the one open on `other`, if any.
bool isOpenOn(const FileChannel* other, FileIdentity file) {
  return other != nullptr && other->isSameFile(file);
}

}  // namespace

Path::Path(std::string_view name) {
  name = {name.data(), std::min(name.size(), name.find('\0'))};
  while (!name.empty() && name.back() == BLANK) name.remove_suffix(1);
  length_ = std::min(name.size(), MAX_PATH_BYTES - 1);
  std::memcpy(bytes_.data(), name.data(), length_);
  bytes_[length_] = '\0';
}

bool Path::takeLinkTarget(const Path& link) {
  std::array<char, MAX_PATH_BYTES> target;
  const int length = systemCalls().linkTarget(link.c_str(), target);
  if (length < 0) return false;
  length_ = static_cast<std::size_t>(length);
  std::memcpy(bytes_.data(), target.data(), length_ + 1);
  return true;
}

void FileChannel::attach(int fd, const FileStatus& status) {
  fd_ = fd;
  identity_ = status.identity;
}

std::optional<Failure> openDataFile(DataFile& channel, std::string_view name,
                                    const FileChannel* other) {
  channel.path_ = Path(name);
  const Path& path = channel.path_;
  SystemCalls& calls = systemCalls();
  FileStatus named;
  if (other != nullptr && calls.stat(path.c_str(), &named) == 0 &&
      isOpenOn(other, named.identity)) {
    return openingFailure(channel, Why::OpenOnTheOtherChannel);
  }
  // Only ever read: the program never writes a data file.
  const int fd = calls.open(path.c_str(), OpenMode::Read);
  if (fd < 0) return openingFailure(channel, Why::System, errno);
  FileStatus status;
  int refusal = 0;
  if (calls.fstat(fd, &status) != 0) {
    refusal = errno;
  } else if (status.kind == FileKind::Directory) {
    refusal = EISDIR;
  }
  if (refusal != 0) {
    calls.close(fd);
    return openingFailure(channel, Why::System, refusal);
  }
  channel.attach(fd, status);
  channel.reader_.attach(fd, status.kind == FileKind::Regular, true);
  return std::nullopt;
}

void closeChannel(DataFile& channel) {
  if (!channel.isOpen()) return;
  channel.reader_.detach();
  // Nothing is lost if the system refuses to close a file that was only read.
  systemCalls().close(channel.fd_);
  channel.fd_ = -1;
}

std::optional<Failure> openMissingStandardStreams() {
  SystemCalls& calls = systemCalls();
  for (int stream = STANDARD_INPUT; stream <= STANDARD_ERROR; ++stream) {
    if (calls.checkDescriptor(stream) == 0) continue;
    // The system gives the lowest free descriptor: this one, as those below
    // it are open by now.
    const int fd = calls.open(NULL_DEVICE, OpenMode::ReadWriteCreate);
    if (fd == stream) continue;
    const int error = fd < 0 ? errno : EBADF;
    if (fd >= 0) calls.close(fd);
    return Failure{Step::Opening, Why::System, error, NULL_DEVICE, false};
  }
  return std::nullopt;
}

}  // namespace korven
