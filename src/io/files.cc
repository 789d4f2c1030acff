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

bool isKnown(FileIdentity file) { return file != FileIdentity{}; }

// The files a result file must never be, the standard streams' included:
// the answers, or a transcript, would be overwritten.
struct Guards {
  const FileChannel* openData = nullptr;
  FileIdentity spared;
  std::array<FileIdentity, 3> standardStreams;
};

Guards guardsFor(const ResultGuards& given) {
  Guards guards{given.openData, given.spared, {}};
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

// Why the result file may not be `status`'s file, if it may not: a guarded
// file, or a pipe or a socket (which would hand the result to whoever
// reads it, or make the opening wait). Asked of the name before the
// opening, so that a refusal creates and changes nothing, and of the file
// opened, which the name may no longer reach. The opening cuts nothing, so
// nothing is lost.
std::optional<Why> guardedAgainst(const FileStatus& status,
                                  const Guards& guards) {
  const FileIdentity file = status.identity;
  if (isOpenOn(guards.openData, file)) return Why::OpenOnTheOtherChannel;
  if (isKnown(file) &&
      std::find(guards.standardStreams.begin(), guards.standardStreams.end(),
                file) != guards.standardStreams.end()) {
    return Why::OpenOnTheOtherChannel;
  }
  if (isKnown(file) && file == guards.spared) return Why::Guarded;
  if (status.kind == FileKind::Pipe) return Why::PipeOrSocket;
  return std::nullopt;
}

// Whether `path` still reaches `file`. A file of unknown identity cannot
// be told apart and passes.
bool stillNames(const Path& path, FileIdentity file) {
  FileStatus status;
  if (systemCalls().stat(path.c_str(), &status) != 0) return false;
  return !isKnown(file) || status.identity == file;
}

// How many times the opening starts over when the name comes to reach
// another file while it is opened.
constexpr int MOST_ATTEMPTS = 10;
// How many symbolic links to nothing are followed to the name they give.
constexpr int MOST_LINKS = 40;

// One attempt at opening the result file: the file opened, nothing when the
// caller is to start over, or the failure that ends the opening.
struct Attempt {
  int fd = -1;
  FileStatus status;
  ResultFile::Access access = ResultFile::Access::ReadWrite;
  ResultFile::Origin origin = ResultFile::Origin::Existing;
  std::optional<Failure> failure;

  static Attempt again() { return {}; }
  static Attempt failed(const Failure& failure) {
    Attempt attempt;
    attempt.failure = failure;
    return attempt;
  }
  bool opened() const { return fd >= 0; }
};

// Closes `fd`, opened a moment ago, and gives `failure`.
Attempt refuse(int fd, const Failure& failure) {
  systemCalls().close(fd);
  return Attempt::failed(failure);
}

// Takes the lock of `fd`, the file `file` just opened through `path`, and
// then checks that `path` still reaches it, as the name may have been
// given to another file in between. Nothing when the file is the run's;
// otherwise `fd` is closed and the attempt ends: refused when another run
// holds the lock, to start over when the name reaches another file.
std::optional<Attempt> lockUnderName(const ResultFile& channel, int fd,
                                     const Path& path, FileIdentity file) {
  SystemCalls& calls = systemCalls();
  if (calls.lockExclusive(fd) != 0 &&
      kindOfError(errno) == ErrorKind::WouldBlock) {
    return refuse(fd, openingFailure(channel, Why::Locked));
  }
  if (!stillNames(path, file)) {
    calls.close(fd);
    return Attempt::again();
  }
  return std::nullopt;
}

// Opens the result file that the channel's path names, which was there a
// moment ago: for reading and writing, else reading only, else writing
// only. Starts over when the name no longer reaches the file opened once
// it is locked, or reaches none.
Attempt openExisting(const ResultFile& channel, const Path& path,
                     const Guards& guards) {
  using Access = ResultFile::Access;
  SystemCalls& calls = systemCalls();
  Access access = Access::ReadWrite;
  int fd = calls.open(path.c_str(), OpenMode::ReadWrite);
  const auto deniedBy = [](std::initializer_list<ErrorKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kindOfError(errno)) !=
           kinds.end();
  };
  if (fd < 0 &&
      deniedBy({ErrorKind::NoPermission, ErrorKind::ReadOnlyFileSystem})) {
    access = Access::ReadOnly;
    fd = calls.open(path.c_str(), OpenMode::Read);
    if (fd < 0 && deniedBy({ErrorKind::NoPermission})) {
      access = Access::WriteOnly;
      fd = calls.open(path.c_str(), OpenMode::Write);
    }
  }
  if (fd < 0 && kindOfError(errno) == ErrorKind::NotFound) {
    return Attempt::again();  // gone since it was seen
  }
  if (fd < 0)
    return Attempt::failed(openingFailure(channel, Why::System, errno));
  FileStatus status;
  if (calls.fstat(fd, &status) != 0) {
    return refuse(fd, openingFailure(channel, Why::System, errno));
  }
  if (const auto why = guardedAgainst(status, guards)) {
    return refuse(fd, openingFailure(channel, *why));
  }
  // Only a file's content can be spliced by two runs; a device such as
  // /dev/null may take any number of results at once.
  if (status.kind == FileKind::Regular) {
    if (const auto lost = lockUnderName(channel, fd, path, status.identity)) {
      return *lost;
    }
  }
  return {fd, status, access, ResultFile::Origin::Existing, std::nullopt};
}

// Makes the result file `newName`, which named nothing a moment ago:
// without a name until its first line, or, where the system cannot, under
// its name at once. Starts over when something has the name by now.
Attempt openNew(const ResultFile& channel, const Path& newName) {
  using Origin = ResultFile::Origin;
  SystemCalls& calls = systemCalls();
  Origin origin = Origin::Unnamed;
  int fd = calls.openUnnamed(newName.c_str());
  if (fd < 0 && kindOfError(errno) == ErrorKind::Unsupported) {
    origin = Origin::Created;
    fd = calls.open(newName.c_str(), OpenMode::ReadWriteCreateNew);
    if (fd < 0 && kindOfError(errno) == ErrorKind::Exists) {
      return Attempt::again();  // made meanwhile
    }
  }
  if (fd < 0)
    return Attempt::failed(openingFailure(channel, Why::System, errno));
  FileStatus status;
  if (calls.fstat(fd, &status) != 0) {
    const int error = errno;
    // Made a moment ago by this very opening: nothing of anyone's is lost.
    if (origin == Origin::Created) (void)calls.unlink(newName.c_str());
    return refuse(fd, openingFailure(channel, Why::System, error));
  }
  if (origin == Origin::Unnamed) {
    // Nobody else can reach it before it has a name.
    (void)calls.lockExclusive(fd);
  } else if (const auto lost =
                 lockUnderName(channel, fd, newName, status.identity)) {
    // Another run may have found the new name first; then it is that
    // run's file, and never ours to remove.
    return *lost;
  }
  return {fd, status, ResultFile::Access::ReadWrite, origin, std::nullopt};
}

// The name that making a file through `path` makes: `path` itself, or what
// a symbolic link to nothing there points at.
Path newNameOf(const Path& path) {
  Path newName = path;
  for (int link = 0; link < MOST_LINKS && newName.takeLinkTarget(newName);
       ++link) {
  }
  return newName;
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

std::optional<Failure> openResultFile(ResultFile& channel,
                                      std::string_view name,
                                      const ResultGuards& given) {
  channel.path_ = Path(name);
  channel.firstLineWritten_ = false;
  channel.written_ = 0;
  channel.failure_.reset();
  channel.writesGoNowhere_ = false;
  channel.buffer_.discard();
  const Path& path = channel.path_;
  const Guards guards = guardsFor(given);
  for (int attempt = 0; attempt < MOST_ATTEMPTS; ++attempt) {
    FileStatus named;
    Path newName = path;
    Attempt opened;
    if (systemCalls().stat(path.c_str(), &named) == 0) {
      if (const auto why = guardedAgainst(named, guards)) {
        return openingFailure(channel, *why);
      }
      opened = openExisting(channel, path, guards);
    } else {
      // Whatever kept the system from saying, a new file never replaces
      // one that is there: its name is only given if it names nothing.
      newName = newNameOf(path);
      opened = openNew(channel, newName);
    }
    if (opened.failure) return opened.failure;
    if (!opened.opened()) continue;
    channel.attach(opened.fd, opened.status);
    channel.access_ = opened.access;
    channel.origin_ = opened.origin;
    channel.newName_ = newName;
    // Only a regular file with content has old lines to replace.
    channel.wasEmpty_ =
        opened.status.kind != FileKind::Regular || opened.status.size == 0;
    channel.writesGoNowhere_ = opened.access == ResultFile::Access::ReadOnly;
    return std::nullopt;
  }
  return openingFailure(channel, Why::NameKeptChanging);
}

void ResultFile::keepFailure(const Failure& failure) {
  if (!failure_) failure_ = failure;
  writesGoNowhere_ = true;
  buffer_.discard();
}

// Whether writes go nowhere: after a failure, or to a file that may only be
// read, which is a failure of its own at the first byte written.
bool ResultFile::refusesWrites() {
  if (!failure_ && access_ == Access::ReadOnly) {
    failure_ = Failure{Step::Writing, Why::OpenedForReading, 0, path()};
  }
  return failure_.has_value();
}

void ResultFile::takePiece(std::string_view piece, bool endsLine) {
  // The rows' way: one test for both rare cases.
  if (writesGoNowhere_ && refusesWrites()) return;
  buffer_.put(piece, endsLine);
  if (endsLine && !firstLineWritten_) firstLineEnded();
}

void ResultFile::firstLineEnded() {
  if (failure_) return;
  firstLineWritten_ = true;
  buffer_.flush();
  if (failure_) return;
  if (origin_ == Origin::Unnamed) {
    // The name appears with the first line; one that somebody made
    // meanwhile is theirs, and stays as it is.
    if (systemCalls().nameFile(fd_, newName_.c_str()) != 0) {
      keepFailure(kindOfError(errno) == ErrorKind::Exists
                      ? Failure{Step::Naming, Why::NameTaken, 0, path()}
                      : failureOf(Step::Naming, errno));
      return;
    }
    origin_ = Origin::Created;
    return;
  }
  // Never cut before the first line is out: a run that stops earlier leaves
  // an existing file as it was.
  if (!wasEmpty_ && systemCalls().ftruncate(fd_, written_) != 0) {
    keepFailure(failureOf(Step::Truncating, errno));
  }
}

void ResultFile::writeOut(std::string_view bytes) {
  if (failure_) return;
  const int error = writeFully(fd_, bytes);
  if (error != 0) {
    keepFailure(failureOf(Step::Writing, error));
    return;
  }
  written_ += static_cast<std::int64_t>(bytes.size());
}

void closeChannel(DataFile& channel) {
  if (!channel.isOpen()) return;
  channel.reader_.detach();
  // Nothing is lost if the system refuses to close a file that was only read.
  systemCalls().close(channel.fd_);
  channel.fd_ = -1;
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

std::optional<Failure> closeChannel(ResultFile& channel) {
  if (!channel.isOpen()) return std::nullopt;
  const bool failedBefore = channel.failure_.has_value();
  channel.buffer_.flush();
  channel.removeIfUnused();
  const int fd = channel.fd_;
  channel.fd_ = -1;
  // After an interruption the descriptor is released all the same.
  if (systemCalls().close(fd) != 0 &&
      kindOfError(errno) != ErrorKind::Interrupted) {
    channel.keepFailure(channel.failureOf(Step::Closing, errno));
  }
  if (failedBefore) return std::nullopt;
  return channel.failure_;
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
