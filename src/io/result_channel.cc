#include "io/result_channel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/process.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

using Step = Failure::Step;
using Why = Failure::Why;
using Access = ResultFile::Access;
using Way = ResultFile::Way;

// How many times the opening starts over when the name comes to reach
// another file while it is opened.
constexpr int MOST_ATTEMPTS = 10;
// How many symbolic links are followed to the file they lead to.
constexpr int MOST_LINKS = 40;
// How many temporary names are tried before the folder is given up.
constexpr int MOST_TEMPORARY_NAMES = 100;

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
// opened, which the name may no longer reach.
std::optional<Why> guardedAgainst(const FileStatus& status,
                                  const Guards& guards) {
  const FileIdentity file = status.identity;
  if (guards.openData != nullptr && guards.openData->isSameFile(file)) {
    return Why::OpenOnTheOtherChannel;
  }
  if (isKnown(file) &&
      std::find(guards.standardStreams.begin(), guards.standardStreams.end(),
                file) != guards.standardStreams.end()) {
    return Why::OpenOnTheOtherChannel;
  }
  if (isKnown(file) && file == guards.spared) return Why::Guarded;
  if (status.kind == FileKind::Pipe) return Why::PipeOrSocket;
  return std::nullopt;
}

// Whether `path` reaches `file` now. A file of unknown identity cannot be
// told apart and passes.
bool stillNames(const Path& path, FileIdentity file) {
  FileStatus status;
  if (systemCalls().stat(path.c_str(), &status) != 0) return false;
  return !isKnown(file) || status.identity == file;
}

// The same for the name `name` itself in the folder open as `folder`.
bool stillNamesIn(int folder, const Path& name, FileIdentity file) {
  FileStatus status;
  if (systemCalls().statIn(folder, name.c_str(), &status) != 0) return false;
  return !isKnown(file) || status.identity == file;
}

// The file that `path` names once its symbolic links are followed (to a
// file that is there or not): the name that a rename must replace, so
// that the links stay.
Path followLinks(const Path& path) {
  Path target = path;
  for (int link = 0; link < MOST_LINKS && target.takeLinkTarget(target);
       ++link) {
  }
  return target;
}

// A fresh temporary name beside the file `fileName`, in `name`: false when
// none fits.
bool nextTemporaryName(const Path& fileName, Path& name) {
  static unsigned serial = 0;
  std::array<char, MAX_PATH_BYTES> bytes;
  if (!temporaryNameBeside(fileName.view(), ++serial, bytes)) return false;
  name = Path(bytes.data());
  return true;
}

// Closes `fd` and ignores the system's answer: nothing was written to the
// file, or what was written is on the disk by now.
void closeQuietly(int fd) {
  if (fd >= 0) (void)systemCalls().close(fd);
}

}  // namespace

// Returns the descriptor of a file created under a fresh temporary name,
// which is then the written file's: only its owner may read it while it is
// to replace an old result, whose rights it is given next. -1 with errno
// when no name fits (ENAMETOOLONG), when every name tried was taken
// (EEXIST), or as the creation failed otherwise. Each name is given to the
// signal handlers first, so that a signal that comes while the file is
// created is handled as the call returns, and taken back if it fails. (A
// file there by that name could only be one that a run with this process
// id left.)
int ResultFile::createUnderATemporaryName() {
  const bool ownerOnly = oldFd_ >= 0;
  for (int tried = 0; tried < MOST_TEMPORARY_NAMES; ++tried) {
    Path name("");
    if (!nextTemporaryName(targetName_, name)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    removeAtSignal(folderFd_, name.c_str());
    const int made = systemCalls().createIn(folderFd_, name.c_str(), ownerOnly);
    if (made >= 0) {
      temporary_ = name;
      hasTemporaryName_ = true;
      return made;
    }
    const int error = errno;
    removeAtSignal(-1, nullptr);
    errno = error;
    if (kindOfError(error) != ErrorKind::Exists) return -1;
  }
  errno = EEXIST;
  return -1;
}

// --- The opening -------------------------------------------------------------

// The opening's steps, each keeping one promise; `run` reads in order what is
// checked, what is held and what is made.
struct ResultOpening {
  ResultFile& channel;
  const Guards guards;
  // What the name reaches, when it reaches a file.
  FileStatus old = {};
  bool oldIsThere = false;

  // One try: done, to start over (the name came to reach another file), or
  // failed.
  enum class Try { Done, Again, Failed };

  std::optional<Failure> run() {
    for (int attempt = 0; attempt < MOST_ATTEMPTS; ++attempt) {
      std::optional<Failure> failure;
      if (lookAtTheName(failure) == Try::Failed) return failure;
      if (oldIsThere) {
        const Try held = holdTheOldResult(failure);
        if (held == Try::Failed) return failure;
        if (held == Try::Again) continue;
      }
      channel.target_ = followLinks(channel.path_);
      return makeTheFileWritten();
    }
    return refusal(Why::NameKeptChanging);
  }

  Failure refusal(Why why, int error = 0) const {
    return {Step::Opening, why, error, channel.path()};
  }

  // What the name reaches: a file that may be the result, or nothing. Any
  // reason but "no such file" (a loop of links, a folder that may not be
  // searched) is the opening's failure; a name that reaches a guarded
  // file, a pipe or a socket is refused before anything is opened.
  Try lookAtTheName(std::optional<Failure>& failure) {
    oldIsThere = systemCalls().stat(channel.path_.c_str(), &old) == 0;
    if (!oldIsThere && kindOfError(errno) != ErrorKind::NotFound) {
      failure = refusal(Why::System, errno);
      return Try::Failed;
    }
    if (const auto why =
            oldIsThere ? guardedAgainst(old, guards) : std::nullopt) {
      failure = refusal(*why);
      return Try::Failed;
    }
    return Try::Done;
  }

  // Opens the old result for reading and writing, else reading only, else
  // writing only, checks the file opened against the guards, and locks
  // it. Starts over when the name no longer reaches it (once it is
  // locked), or reaches nothing.
  Try holdTheOldResult(std::optional<Failure>& failure) {
    int fd = openWithTheAccessGranted();
    if (fd < 0 && kindOfError(errno) == ErrorKind::NotFound) return Try::Again;
    if (fd < 0) {
      failure = refusal(Why::System, errno);
      return Try::Failed;
    }
    std::optional<Why> why;
    int error = 0;
    if (systemCalls().fstat(fd, &old) != 0) {
      why = Why::System;
      error = errno;
    } else {
      why = guardedAgainst(old, guards);
    }
    if (!why && old.kind == FileKind::Regular) why = lockUnderName(fd);
    if (why == Why::NameKeptChanging) {
      closeQuietly(fd);
      return Try::Again;
    }
    if (why) {
      closeQuietly(fd);
      failure = refusal(*why, error);
      return Try::Failed;
    }
    channel.oldFd_ = fd;
    channel.old_ = old.identity;
    return Try::Done;
  }

  int openWithTheAccessGranted() {
    SystemCalls& calls = systemCalls();
    const char* path = channel.path_.c_str();
    channel.access_ = Access::ReadWrite;
    int fd = calls.open(path, OpenMode::ReadWrite);
    const ErrorKind refused = fd < 0 ? kindOfError(errno) : ErrorKind::Other;
    if (fd >= 0 || (refused != ErrorKind::NoPermission &&
                    refused != ErrorKind::ReadOnlyFileSystem)) {
      return fd;
    }
    channel.access_ = Access::ReadOnly;
    fd = calls.open(path, OpenMode::Read);
    if (fd >= 0 || kindOfError(errno) != ErrorKind::NoPermission) return fd;
    channel.access_ = Access::WriteOnly;
    return calls.open(path, OpenMode::Write);
  }

  // Takes the lock of `fd`, the old result just opened, and checks that the
  // name still reaches it, as the name may have been given to another file
  // in between: Locked when another run holds the lock, NameKeptChanging
  // to start over. A file system without locks is no reason to refuse.
  std::optional<Why> lockUnderName(int fd) {
    if (systemCalls().lockExclusive(fd) != 0 &&
        kindOfError(errno) == ErrorKind::WouldBlock) {
      return Why::Locked;
    }
    if (!stillNames(channel.path_, old.identity)) return Why::NameKeptChanging;
    return std::nullopt;
  }

  // Makes the file the result is written into, beside the target, under a
  // temporary name, with what the old result has that a replacement keeps.
  // The old result itself where it is a device, where it may only be read
  // (writes then fail at the first byte), where the folder takes no new
  // file, or where the new file could not be given the old one's group. A
  // file of another user that the folder's sticky bit keeps from being
  // replaced is refused.
  std::optional<Failure> makeTheFileWritten() {
    if (oldIsThere && (old.kind != FileKind::Regular ||
                       channel.access_ == Access::ReadOnly)) {
      return writeTheOldResult(old.kind == FileKind::Regular ? Way::InPlace
                                                             : Way::Device);
    }
    SystemCalls& calls = systemCalls();
    const std::string_view target = channel.target_.view();
    channel.targetName_ = Path(target.substr(fileNameStart(target)));
    channel.folderFd_ = calls.openFolder(channel.target_.c_str());
    if (channel.folderFd_ >= 0 && oldIsThere &&
        calls.mayReplaceIn(channel.folderFd_, channel.oldFd_) != 0) {
      return refusal(Why::System, errno);
    }
    const int fd =
        channel.folderFd_ < 0 ? -1 : channel.createUnderATemporaryName();
    if (fd < 0 && oldIsThere && folderTakesNoFile(kindOfError(errno))) {
      return writeTheOldResult(Way::InPlace);
    }
    if (fd < 0) return refusal(Why::System, errno);
    channel.way_ = Way::Temporary;
    channel.fd_ = fd;
    FileStatus written;
    if (calls.fstat(fd, &written) != 0) return refusal(Why::System, errno);
    channel.written_ = written.identity;
    if (oldIsThere) return takeOverWhatTheOldResultHas();
    channel.attach(fd, written);
    return std::nullopt;
  }

  // The file made gets the old result's owner (where this user may give
  // it) and group, then its permission bits (a change of owner clears some
  // of them), then its access list and attributes (which hold bits too).
  // Only the old file itself keeps a group that this user cannot give: the
  // file made is taken back, and the old one written in place.
  std::optional<Failure> takeOverWhatTheOldResultHas() {
    SystemCalls& calls = systemCalls();
    const int fd = channel.fd_;
    if (calls.copyOwner(channel.oldFd_, fd) != 0) {
      const int error = errno;
      if (kindOfError(error) != ErrorKind::NoPermission) {
        return refusal(Why::System, error);
      }
      channel.removeTheFileMade();
      return writeTheOldResult(Way::InPlace);
    }
    if (calls.setPermissions(fd, old.permissions) != 0 ||
        calls.copyAttributes(channel.oldFd_, fd) != 0) {
      return refusal(Why::System, errno);
    }
    channel.attach(fd, old);
    return std::nullopt;
  }

  static bool folderTakesNoFile(ErrorKind refused) {
    return refused == ErrorKind::NoPermission ||
           refused == ErrorKind::ReadOnlyFileSystem;
  }

  // The old result is the file written: a device as it is, a file by the
  // whole result written over it at the publication.
  std::optional<Failure> writeTheOldResult(Way way) {
    channel.way_ = way;
    channel.attach(channel.oldFd_, old);
    channel.written_ = old.identity;
    channel.oldFd_ = -1;
    channel.writesGoNowhere_ = channel.access_ == Access::ReadOnly;
    return std::nullopt;
  }
};

std::optional<Failure> openResultFile(ResultFile& channel,
                                      std::string_view name,
                                      const ResultGuards& given) {
  closeChannel(channel);
  channel.path_ = Path(name);
  channel.failure_.reset();
  channel.writesGoNowhere_ = false;
  channel.inMemory_.clear();
  channel.old_ = {};
  channel.written_ = {};
  ResultOpening opening{channel, guardsFor(given)};
  const std::optional<Failure> failure = opening.run();
  // Nothing held or made stays after a refusal.
  if (failure) closeChannel(channel);
  return failure;
}

// --- Reading the old result --------------------------------------------------

std::string_view ResultFile::oldResultStart(std::span<char> room) {
  const bool heldBeside = oldFd_ >= 0;
  const bool writtenInPlace = way_ == Way::InPlace && fd_ >= 0;
  if ((!heldBeside && !writtenInPlace) || access_ == Access::WriteOnly) {
    return {};
  }
  const int fd = heldBeside ? oldFd_ : fd_;
  SystemCalls& calls = systemCalls();
  // Read from the start, and left at the start, where a rewrite in place
  // writes the result.
  std::size_t got = 0;
  if (calls.seek(fd, 0, SEEK_SET) == 0) {
    while (got < room.size()) {
      const ssize_t read = calls.read(fd, room.data() + got, room.size() - got);
      if (read < 0 && kindOfError(errno) == ErrorKind::Interrupted) continue;
      if (read <= 0) {
        if (read < 0) got = 0;
        break;
      }
      got += static_cast<std::size_t>(read);
    }
  }
  if (calls.seek(fd, 0, SEEK_SET) != 0) {
    // Where the position cannot be put back, a rewrite in place would
    // start in the middle: the first write then fails.
    if (writtenInPlace) keepFailure(failureOf(Step::Writing, errno));
    return {};
  }
  return {room.data(), got};
}

// --- Writing -----------------------------------------------------------------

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
}

// In place, the old file is not touched before the publication: the result
// waits in memory (every limit is fixed, so it is at most about 0.5 MB).
void ResultFile::writeOut(std::string_view bytes) {
  if (failure_) return;
  if (way_ == Way::InPlace) {
    inMemory_.append(bytes);
    return;
  }
  const int error = writeFully(fd_, bytes);
  if (error != 0) keepFailure(failureOf(Step::Writing, error));
}

// --- Publication -------------------------------------------------------------

// The steps that give the complete result its name; `run` reads in order
// when the name changes hands.
struct ResultPublication {
  ResultFile& file;
  // An old result is there to be replaced.
  const bool replacing = file.oldFd_ >= 0;

  std::optional<Failure> run() {
    if (auto failure = writeOutEverything()) return failure;
    if (file.way_ == Way::Device) return closeTheFileWritten();
    if (file.way_ == Way::InPlace) {
      if (auto failure = writeOverTheOldResult()) return failure;
      return closeTheFileWritten();
    }
    if (auto failure = putOnTheDisk()) return failure;
    if (auto failure = checkTheOldResultIsThere()) return failure;
    if (auto failure = takeTheName()) return failure;
    return putTheNameOnTheDisk();
  }

  Failure failureOf(Step step, int error) const {
    return file.failureOf(step, error);
  }
  Failure nameTaken() const {
    return {Step::Naming, Why::NameTaken, 0, file.path()};
  }

  // Every byte handed to the system, or the first failure of a write.
  std::optional<Failure> writeOutEverything() {
    if (!file.failure_) file.buffer_.flush();
    return file.failure_;
  }

  std::optional<Failure> putOnTheDisk() {
    if (systemCalls().syncFile(file.fd_) != 0) {
      return failureOf(Step::Syncing, errno);
    }
    return std::nullopt;
  }

  // The whole result over the old content in one write from the start, the
  // rest cut, and the file on the disk: the signals that can be caught wait
  // meanwhile, so that only a kill or a power cut can stop it half-way.
  std::optional<Failure> writeOverTheOldResult() {
    SystemCalls& calls = systemCalls();
    holdSignals(true);
    std::optional<Failure> failure;
    if (const int error = writeFully(file.fd_, file.inMemory_); error != 0) {
      failure = failureOf(Step::Writing, error);
    } else if (calls.ftruncate(file.fd_, static_cast<std::int64_t>(
                                             file.inMemory_.size())) != 0) {
      failure = failureOf(Step::Truncating, errno);
    } else if (calls.syncFile(file.fd_) != 0) {
      failure = failureOf(Step::Syncing, errno);
    }
    holdSignals(false);
    return failure;
  }

  // The file written is released; a refused close fails, as a file system
  // may report a lost write only then. An interruption releases it all the
  // same.
  std::optional<Failure> closeTheFileWritten() {
    const int fd = file.fd_;
    file.fd_ = -1;
    if (systemCalls().close(fd) != 0 &&
        kindOfError(errno) != ErrorKind::Interrupted) {
      return failureOf(Step::Closing, errno);
    }
    return std::nullopt;
  }

  // An old result is replaced only while the name still reaches it: a file
  // put there meanwhile is somebody else's.
  std::optional<Failure> checkTheOldResultIsThere() {
    if (!replacing ||
        stillNamesIn(file.folderFd_, file.targetName_, file.old_)) {
      return std::nullopt;
    }
    return nameTaken();
  }

  // The one step in which the name changes hands: the file is renamed from
  // its temporary name onto the result's, replacing the old result, or, for
  // a missing name, only while it is still missing. Once it has returned,
  // the result was under its name, whatever another run does with the name
  // afterwards.
  std::optional<Failure> takeTheName() {
    if (systemCalls().keepFile(file.fd_) != 0) {
      return failureOf(Step::Naming, errno);
    }
    if (auto failure = closeTheFileWritten()) return failure;
    // Windows replaces no file that is open; the lock goes with it.
    file.releaseOldResult();
    if (systemCalls().renameIn(file.folderFd_, file.temporary_.c_str(),
                               file.targetName_.c_str(), replacing) != 0) {
      const int error = errno;
      if (kindOfError(error) == ErrorKind::Exists) return nameTaken();
      return failureOf(Step::Naming, error);
    }
    file.forgetTemporaryName();
    return std::nullopt;
  }

  // Without the folder on the disk, a power cut could bring the old name
  // back: a failure, though the complete result has its name by now.
  std::optional<Failure> putTheNameOnTheDisk() {
    if (systemCalls().syncFolder(file.folderFd_) != 0) {
      return failureOf(Step::Syncing, errno);
    }
    return std::nullopt;
  }
};

std::optional<Failure> publishResult(ResultFile& channel) {
  ResultPublication publication{channel};
  const std::optional<Failure> failure = publication.run();
  closeChannel(channel);
  return failure;
}

// --- Closing -----------------------------------------------------------------

void ResultFile::releaseOldResult() {
  closeQuietly(oldFd_);
  oldFd_ = -1;
}

void ResultFile::forgetTemporaryName() {
  hasTemporaryName_ = false;
  removeAtSignal(-1, nullptr);
}

// The temporary name is this run's, unless somebody has put another file
// there since: the one name the run ever removes.
void ResultFile::removeTheFileMade() {
  if (hasTemporaryName_ && stillNamesIn(folderFd_, temporary_, written_)) {
    (void)systemCalls().unlinkIn(folderFd_, temporary_.c_str());
  }
  forgetTemporaryName();
  closeQuietly(fd_);
  fd_ = -1;
}

void closeChannel(ResultFile& channel) {
  channel.buffer_.discard();
  channel.inMemory_.clear();
  channel.removeTheFileMade();
  channel.releaseOldResult();
  closeQuietly(channel.folderFd_);
  channel.folderFd_ = -1;
}

}  // namespace korven
