#include "textio/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textio/report_texts.h"
#include "textio/run_end.h"
#include "textio/system_calls.h"

namespace korven {

namespace {

// The channels that are open now, so that the end of the process can close
// them whatever way it takes.
DataFile* openData = nullptr;
ResultFile* openResult = nullptr;

// "Cannot open file '%s': %s" with the path and the reason.
[[noreturn]] void failOpening(std::string_view subject, const Path& path,
                              std::string_view reason) {
  std::array<char, 2 * MAX_NAME_LENGTH> message;
  std::size_t length = 0;
  const auto append = [&](std::string_view part) {
    const std::size_t taken = std::min(part.size(), message.size() - length);
    std::memcpy(message.data() + length, part.data(), taken);
    length += taken;
  };
  append(CannotOpenFileText);
  append(path.view());
  append(CannotOpenFileReasonText);
  append(reason);
  failRun({message.data(), length}, {subject, FailedOpening});
}

[[noreturn]] void failOpening(std::string_view subject, const Path& path,
                              int error) {
  failOpening(subject, path, describeError(error));
}

// Fails when `file` is the one open on the other channel, if any.
void refuseSameFile(const FileChannel* other, FileIdentity file,
                    std::string_view subject) {
  if (other != nullptr && other->isSameFile(file)) {
    failRun(AlreadyOpenText, {subject, FailedOpening});
  }
}

// Fails when `path` names the file open on the other channel. A path that
// names no file conflicts with nothing.
void refuseFileOpenElsewhere(const FileChannel* other, const Path& path,
                             std::string_view subject) {
  if (other == nullptr) return;
  FileStatus status;
  if (systemCalls().stat(path.c_str(), &status) != 0) return;
  refuseSameFile(other, status.identity, subject);
}

// What the path of a result file reaches before it is opened, so that a
// refusal creates and changes nothing: not the open data file, not data
// file A, not a pipe or a socket (a pipe would take the result and hand it
// to whoever reads it, or make the opening wait). Returns whether a file
// is there.
bool checkResultPath(const Path& path, std::string_view subject,
                     const FileChannel* openData, FileIdentity dataFileA) {
  FileStatus status;
  if (systemCalls().stat(path.c_str(), &status) != 0) return false;
  const FileIdentity file = status.identity;
  refuseSameFile(openData, file, subject);
  if (file != FileIdentity{} && file == dataFileA) {
    failRun(ResultIsDataFileAText, {subject, FailedOpening});
  }
  if (status.kind == FileKind::Pipe) {
    failOpening(subject, path, PipeOrSocketText);
  }
  return true;
}

// Opens `path` in `mode`, or when `missing` (nothing had the name a moment
// ago) in `createNew`, which creates the file or fails; `created` tells
// whether this very call made the file: only such a file may be removed
// again.
int openNoting(const Path& path, OpenMode mode, OpenMode createNew,
               bool missing, bool& created) {
  SystemCalls& calls = systemCalls();
  created = false;
  if (missing && mode != OpenMode::Read) {
    const int fd = calls.open(path.c_str(), createNew);
    if (fd >= 0 || errno != EEXIST) {
      created = fd >= 0;
      return fd;
    }
    // Made by someone else meanwhile, or a link to a missing file.
  }
  return calls.open(path.c_str(), mode);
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
  failRun(describeError(error), {subject_, action, path(), true});
}

void FileChannel::attach(int fd, const Path& path, std::string_view subject,
                         const FileStatus& status) {
  fd_ = fd;
  path_ = path;
  subject_ = subject;
  identity_ = status.identity;
}

void DataFile::failRead(int error) const { fail(FailedReading, error); }

void openDataFile(DataFile& channel, std::string_view name,
                  std::string_view subject) {
  const Path path(name);
  refuseFileOpenElsewhere(openResult, path, subject);
  // Only ever read: the program never writes a data file.
  const int fd = systemCalls().open(path.c_str(), OpenMode::Read);
  if (fd < 0) failOpening(subject, path, errno);
  FileStatus status;
  int refusal = 0;
  if (systemCalls().fstat(fd, &status) != 0) {
    refusal = errno;
  } else if (status.kind == FileKind::Directory) {
    refusal = EISDIR;
  }
  if (refusal != 0) {
    systemCalls().close(fd);
    failOpening(subject, path, refusal);
  }
  channel.attach(fd, path, subject, status);
  channel.reader_.attach(fd, status.kind == FileKind::Regular, true);
  openData = &channel;
}

void openResultFile(ResultFile& channel, std::string_view name,
                    std::string_view subject, FileIdentity dataFileA) {
  using Access = ResultFile::Access;
  const Path path(name);
  const bool missing = !checkResultPath(path, subject, openData, dataFileA);
  SystemCalls& calls = systemCalls();
  Access access = Access::ReadWrite;
  bool created = false;
  int fd = openNoting(path, OpenMode::ReadWriteCreate,
                      OpenMode::ReadWriteCreateNew, missing, created);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    access = Access::ReadOnly;
    fd = openNoting(path, OpenMode::Read, OpenMode::Read, missing, created);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == ENOENT)) {
      access = Access::WriteOnly;
      fd = openNoting(path, OpenMode::WriteCreate, OpenMode::WriteCreateNew,
                      missing, created);
    }
  }
  if (fd < 0) failOpening(subject, path, errno);
  FileStatus status;
  if (calls.fstat(fd, &status) != 0) {
    const int error = errno;
    calls.close(fd);
    // Made a moment ago by this very opening: nothing of anyone's is lost.
    if (created) (void)calls.unlink(path.c_str());
    failOpening(subject, path, error);
  }
  channel.attach(fd, path, subject, status);
  channel.created_ = created;
  channel.written_ = 0;
  channel.buffer_.discard();
  // From here on a refusal closes the channel as the run ends, which
  // removes a file that was created just now.
  openResult = &channel;
  if (status.kind == FileKind::Pipe) {
    failOpening(subject, path, PipeOrSocketText);
  }
  // Only a file's content can be spliced by two runs; a device such as
  // /dev/null may take any number of results at once.
  if (status.kind == FileKind::Regular && calls.lockExclusive(fd) != 0 &&
      errno == EWOULDBLOCK) {
    // Another run's file: never ours to remove.
    channel.created_ = false;
    failOpening(subject, path, LockedText);
  }
  channel.access_ = access;
  // Only a regular file with content has old lines to replace.
  channel.wasEmpty_ = status.kind != FileKind::Regular || status.size == 0;
  channel.firstLineWritten_ = false;
}

void ResultFile::refuseWhenReadOnly() const {
  if (access_ == Access::ReadOnly) {
    failRun(OpenedForReadText, {subject_, FailedWriting, path(), true});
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
    fail(FailedCutting, errno);
  }
}

void ResultFile::writeOut(std::string_view bytes) {
  const int error = writeFully(fd_, bytes);
  if (error != 0) fail(FailedWriting, error);
  written_ += static_cast<std::int64_t>(bytes.size());
}

void closeChannel(DataFile& channel) {
  if (!channel.isOpen()) return;
  channel.reader_.detach();
  // Nothing is lost if the system refuses to close a file that was only read.
  systemCalls().close(channel.fd_);
  channel.fd_ = -1;
  if (openData == &channel) openData = nullptr;
}

namespace {

// Removes the file this run created when nothing was written to it. Checks
// first that the path still reaches that very file, and that it is empty.
void removeIfUnused(const Path& path, FileIdentity file, bool created,
                    std::int64_t written) {
  if (!created || written != 0) return;
  FileStatus status;
  if (systemCalls().stat(path.c_str(), &status) != 0) return;
  if (status.identity != file || status.size != 0) return;
  // Nothing is lost if the system refuses: the file is empty.
  (void)systemCalls().unlink(path.c_str());
}

}  // namespace

void closeChannel(ResultFile& channel) {
  if (!channel.isOpen()) return;
  channel.buffer_.flush();
  const int fd = channel.fd_;
  channel.fd_ = -1;
  if (openResult == &channel) openResult = nullptr;
  // After EINTR the descriptor is released all the same.
  const int closed = systemCalls().close(fd);
  const int error = errno;
  removeIfUnused(channel.path_, channel.identity_, channel.created_,
                 channel.written_);
  if (closed != 0 && error != EINTR) {
    // The channel is closed now; report with its name all the same.
    failRun(describeError(error),
            {channel.subject(), FailedClosing, channel.path(), true});
  }
}

void openMissingStandardStreams() {
  SystemCalls& calls = systemCalls();
  for (int stream = STANDARD_INPUT; stream <= STANDARD_ERROR; ++stream) {
    if (calls.checkDescriptor(stream) == 0) continue;
    // The system gives the lowest free descriptor: this one, as those below
    // it are open by now.
    const int fd = calls.open(NULL_DEVICE, OpenMode::ReadWriteCreate);
    if (fd == stream) continue;
    const int error = fd < 0 ? errno : EBADF;
    if (fd >= 0) calls.close(fd);
    failRun(describeError(error), {SubjectStandardStreams, FailedOpening});
  }
}

void closeOpenChannels() {
  if (openData != nullptr) closeChannel(*openData);
  if (openResult != nullptr) closeChannel(*openResult);
}

}  // namespace korven
