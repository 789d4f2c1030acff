#include "io/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/system_calls.h"
#include "report/report_texts.h"
#include "report/run_end.h"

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

// The files a result file must never be: the data file open on the other
// channel, data file A, and standard input, output and error where they are
// files (the answers, or a transcript, would be overwritten).
struct Guards {
  const FileChannel* openData = nullptr;
  FileIdentity dataFileA;
  std::array<FileIdentity, 3> standardStreams;
};

Guards guardsFor(const FileChannel* openData, FileIdentity dataFileA) {
  Guards guards{openData, dataFileA, {}};
  for (int stream = STANDARD_INPUT; stream <= STANDARD_ERROR; ++stream) {
    FileStatus status;
    if (systemCalls().fstat(stream, &status) == 0 &&
        status.kind == FileKind::Regular) {
      guards.standardStreams[static_cast<std::size_t>(stream)] =
          status.identity;
    }
  }
  return guards;
}

bool isKnown(FileIdentity file) { return file != FileIdentity{}; }

// Fails when the result file would be `status`'s file and that is guarded,
// or a pipe or a socket (which would hand the result to whoever reads it,
// or make the opening wait). Asked of the name before the opening, so that
// a refusal creates and changes nothing, and of the file opened, which the
// name may no longer reach; `fd`, when open, is closed first. The opening
// cuts nothing, so nothing is lost.
void refuseGuarded(const FileStatus& status, const Guards& guards,
                   const Path& path, std::string_view subject, int fd) {
  const FileIdentity file = status.identity;
  const auto isStandardStream = [&] {
    return std::find(guards.standardStreams.begin(),
                     guards.standardStreams.end(),
                     file) != guards.standardStreams.end();
  };
  std::string_view refusal;
  if (guards.openData != nullptr && guards.openData->isSameFile(file)) {
    refusal = AlreadyOpenText;
  } else if (isKnown(file) && isStandardStream()) {
    refusal = AlreadyOpenText;
  } else if (isKnown(file) && file == guards.dataFileA) {
    refusal = ResultIsDataFileAText;
  } else if (status.kind != FileKind::Pipe) {
    return;
  }
  if (fd >= 0) systemCalls().close(fd);
  if (refusal.empty()) failOpening(subject, path, PipeOrSocketText);
  failRun(refusal, {subject, FailedOpening});
}

// Whether `path` still reaches `file`. A file of unknown identity cannot
// be told apart and passes.
bool stillNames(const Path& path, FileIdentity file) {
  FileStatus status;
  if (systemCalls().stat(path.c_str(), &status) != 0) return false;
  return !isKnown(file) || status.identity == file;
}

// A file that another run holds locked is that run's to write.
[[noreturn]] void refuseLocked(int fd, std::string_view subject,
                               const Path& path) {
  systemCalls().close(fd);
  failOpening(subject, path, LockedText);
}

// How many times the opening starts over when the name comes to reach
// another file while it is opened.
constexpr int MOST_ATTEMPTS = 10;
// How many symbolic links to nothing are followed to the name they give.
constexpr int MOST_LINKS = 40;

}  // namespace

Path::Path(std::string_view name) {
  name = name.substr(0, std::min(name.size(), name.find('\0')));
  while (!name.empty() && name.back() == BLANK) name.remove_suffix(1);
  length_ = std::min(name.size(), static_cast<std::size_t>(MAX_NAME_LENGTH));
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

namespace {

// A result file opened, for the channel to take.
struct Opening {
  int fd;
  FileStatus status;
  ResultFile::Access access;
  ResultFile::Origin origin;
  Path newName;
};

// Opens the result file that `path` names, which was there a moment ago:
// for reading and writing, else reading only, else writing only. Returns
// nothing when the name no longer reaches the file opened once it is
// locked, or reaches none: the caller starts over.
std::optional<Opening> openExisting(const Path& path, std::string_view subject,
                                    const Guards& guards) {
  using Access = ResultFile::Access;
  SystemCalls& calls = systemCalls();
  Access access = Access::ReadWrite;
  int fd = calls.open(path.c_str(), OpenMode::ReadWrite);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    access = Access::ReadOnly;
    fd = calls.open(path.c_str(), OpenMode::Read);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      access = Access::WriteOnly;
      fd = calls.open(path.c_str(), OpenMode::Write);
    }
  }
  if (fd < 0 && errno == ENOENT) return std::nullopt;  // gone since seen
  if (fd < 0) failOpening(subject, path, errno);
  FileStatus status;
  if (calls.fstat(fd, &status) != 0) {
    const int error = errno;
    calls.close(fd);
    failOpening(subject, path, error);
  }
  refuseGuarded(status, guards, path, subject, fd);
  // Only a file's content can be spliced by two runs; a device such as
  // /dev/null may take any number of results at once.
  if (status.kind == FileKind::Regular) {
    if (calls.lockExclusive(fd) != 0 && errno == EWOULDBLOCK) {
      refuseLocked(fd, subject, path);
    }
    if (!stillNames(path, status.identity)) {
      calls.close(fd);
      return std::nullopt;
    }
  }
  return Opening{fd, status, access, ResultFile::Origin::Existing, path};
}

// Makes the result file that `path` names, which named nothing a moment
// ago: without a name until its first line, or, where the system cannot,
// under its name at once. Returns nothing when something has the name by
// now: the caller starts over.
std::optional<Opening> openNew(const Path& path, std::string_view subject) {
  using Origin = ResultFile::Origin;
  SystemCalls& calls = systemCalls();
  // Through a symbolic link to nothing the file is made where it points.
  Path newName = path;
  for (int link = 0; link < MOST_LINKS && newName.takeLinkTarget(newName);
       ++link) {
  }
  Origin origin = Origin::Unnamed;
  int fd = calls.openUnnamed(newName.c_str());
  if (fd < 0 && errno == EOPNOTSUPP) {
    origin = Origin::Created;
    fd = calls.open(newName.c_str(), OpenMode::ReadWriteCreateNew);
    if (fd < 0 && errno == EEXIST) return std::nullopt;  // made meanwhile
  }
  if (fd < 0) failOpening(subject, path, errno);
  FileStatus status;
  if (calls.fstat(fd, &status) != 0) {
    const int error = errno;
    calls.close(fd);
    // Made a moment ago by this very opening: nothing of anyone's is lost.
    if (origin == Origin::Created) (void)calls.unlink(newName.c_str());
    failOpening(subject, path, error);
  }
  if (origin == Origin::Created) {
    // Another run may have found the new name first; then it is that
    // run's file, and never ours to remove.
    if (calls.lockExclusive(fd) != 0 && errno == EWOULDBLOCK) {
      refuseLocked(fd, subject, path);
    }
    if (!stillNames(newName, status.identity)) {
      calls.close(fd);
      return std::nullopt;
    }
  } else {
    // Nobody else can reach it before it has a name.
    (void)calls.lockExclusive(fd);
  }
  return Opening{fd, status, ResultFile::Access::ReadWrite, origin, newName};
}

}  // namespace

void openResultFile(ResultFile& channel, std::string_view name,
                    std::string_view subject, FileIdentity dataFileA) {
  const Path path(name);
  const Guards guards = guardsFor(openData, dataFileA);
  channel.written_ = 0;
  channel.firstLineWritten_ = false;
  channel.buffer_.discard();
  for (int attempt = 0; attempt < MOST_ATTEMPTS; ++attempt) {
    FileStatus named;
    std::optional<Opening> opened;
    if (systemCalls().stat(path.c_str(), &named) == 0) {
      refuseGuarded(named, guards, path, subject, -1);
      opened = openExisting(path, subject, guards);
    } else {
      // Whatever kept the system from saying, a new file never replaces
      // one that is there: its name is only given if it names nothing.
      opened = openNew(path, subject);
    }
    if (!opened) continue;
    channel.attach(opened->fd, path, subject, opened->status);
    channel.access_ = opened->access;
    channel.origin_ = opened->origin;
    channel.newName_ = opened->newName;
    // Only a regular file with content has old lines to replace.
    channel.wasEmpty_ =
        opened->status.kind != FileKind::Regular || opened->status.size == 0;
    openResult = &channel;
    return;
  }
  failOpening(subject, path, NameKeptChangingText);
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
  if (origin_ == Origin::Unnamed) {
    // The name appears with the first line; one that somebody made
    // meanwhile is theirs, and stays as it is.
    if (systemCalls().nameFile(fd_, newName_.c_str()) != 0) {
      if (errno == EEXIST) {
        failRun(MadeMeanwhileText, {subject_, FailedNaming, path(), true});
      }
      fail(FailedNaming, errno);
    }
    origin_ = Origin::Created;
    return;
  }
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

// A file this run made under its name and wrote nothing to is removed,
// while it is still locked, so that no other run can have taken it, and
// only when the name still reaches it and it is still empty. Nothing is
// lost if the system refuses: the file is empty.
void ResultFile::removeIfUnused() {
  if (origin_ != Origin::Created || written_ != 0) return;
  FileStatus status;
  if (systemCalls().stat(newName_.c_str(), &status) != 0) return;
  if (status.identity != identity_ || status.size != 0) return;
  (void)systemCalls().unlink(newName_.c_str());
}

void closeChannel(ResultFile& channel) {
  if (!channel.isOpen()) return;
  channel.buffer_.flush();
  channel.removeIfUnused();
  const int fd = channel.fd_;
  channel.fd_ = -1;
  if (openResult == &channel) openResult = nullptr;
  // After EINTR the descriptor is released all the same.
  if (systemCalls().close(fd) != 0 && errno != EINTR) {
    // The channel is closed now; report with its name all the same.
    failRun(describeError(errno),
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
