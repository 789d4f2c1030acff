// The system-call layer in a web page, compiled to WebAssembly: the files
// are those of the page's own file system in memory, which holds the two
// data files and takes the result, and nothing else shares them. No
// signal, no lock, no console window: what has no meaning there succeeds
// and does nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/system_calls.h"

namespace korven {

const char* const NULL_DEVICE = "/dev/null";
// A result made in a page is opened by a spreadsheet on whatever system
// the user has, Windows among them: the rule of Windows.
const bool UNMARKED_TEXT_READS_AS_CODE_PAGE = true;
const bool FILE_NAMES_IGNORE_ASCII_CASE = false;
const bool TERMINALS_PASTE_SHELL_WORDS = false;

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return O_RDONLY;
    case OpenMode::ReadWrite:
      return O_RDWR;
    case OpenMode::Write:
      return O_WRONLY;
    case OpenMode::ReadWriteCreate:
      return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

FileStatus statusOf(const struct stat& status) {
  FileKind kind = FileKind::Other;
  if (S_ISREG(status.st_mode)) kind = FileKind::Regular;
  if (S_ISDIR(status.st_mode)) kind = FileKind::Directory;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    kind = FileKind::Pipe;
  }
  return {kind,
          static_cast<std::int64_t>(status.st_size),
          {static_cast<std::uint64_t>(status.st_dev),
           static_cast<std::uint64_t>(status.st_ino)},
          static_cast<std::uint32_t>(status.st_mode & 07777)};
}

}  // namespace

int SystemCalls::open(const char* path, OpenMode mode) {
  return ::open(path, openFlags(mode), NEW_FILE_MODE);
}
ssize_t SystemCalls::read(int fd, void* bytes, std::size_t count) {
  return ::read(fd, bytes, count);
}
ssize_t SystemCalls::write(int fd, const void* bytes, std::size_t count) {
  return ::write(fd, bytes, count);
}
int SystemCalls::fstat(int fd, FileStatus* status) {
  struct stat found;
  if (::fstat(fd, &found) != 0) return -1;
  *status = statusOf(found);
  return 0;
}
int SystemCalls::stat(const char* path, FileStatus* status) {
  struct stat found;
  if (::stat(path, &found) != 0) return -1;
  *status = statusOf(found);
  return 0;
}
int SystemCalls::ftruncate(int fd, std::int64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length));
}
int SystemCalls::close(int fd) { return ::close(fd); }
std::int64_t SystemCalls::seek(int fd, std::int64_t offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

// The page makes no links.
int SystemCalls::linkTarget(const char* /*path*/, std::span<char> /*target*/) {
  errno = EINVAL;
  return -1;
}

int SystemCalls::openFolder(const char* path) {
  const std::string_view whole(path);
  const std::size_t start = fileNameStart(whole);
  if (start == 0) return ::open(".", O_RDONLY | O_DIRECTORY);
  std::array<char, MAX_PATH_BYTES> folder;
  if (start >= folder.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(folder.data(), path, start);
  folder[start] = '\0';
  return ::open(folder.data(), O_RDONLY | O_DIRECTORY);
}

int SystemCalls::createIn(int folder, const char* name, bool ownerOnly) {
  constexpr mode_t OWNER_ONLY = 0600;
  return ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL,
                  ownerOnly ? OWNER_ONLY : NEW_FILE_MODE);
}

int SystemCalls::keepFile(int /*fd*/) { return 0; }

int SystemCalls::statIn(int folder, const char* name, FileStatus* status) {
  struct stat found;
  if (::fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  *status = statusOf(found);
  return 0;
}

int SystemCalls::unlinkIn(int folder, const char* name) {
  return ::unlinkat(folder, name, 0);
}

// Nothing else works in the page's file system, so a name found missing
// stays missing until the rename.
int SystemCalls::renameIn(int folder, const char* from, const char* to,
                          bool replace) {
  struct stat named;
  if (!replace && ::fstatat(folder, to, &named, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(folder, from, folder, to);
}

// The file system in memory has no disk, owners, attributes or sticky
// folders.
int SystemCalls::syncFolder(int /*folder*/) { return 0; }
int SystemCalls::mayReplaceIn(int /*folder*/, int /*fd*/) { return 0; }
int SystemCalls::copyOwner(int /*from*/, int /*to*/) { return 0; }
int SystemCalls::copyAttributes(int /*from*/, int /*to*/) { return 0; }

int SystemCalls::syncFile(int /*fd*/) { return 0; }
int SystemCalls::setPermissions(int /*fd*/, std::uint32_t /*permissions*/) {
  return 0;
}
int SystemCalls::lockExclusive(int /*fd*/) { return 0; }
int SystemCalls::waitForInput(int /*fd*/) { return 0; }
int SystemCalls::checkDescriptor(int fd) {
  return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0;
}
int SystemCalls::isTerminal(int fd) { return ::isatty(fd); }
int SystemCalls::consoleClosesAtExit() { return 0; }

std::string_view describeError(int error) { return std::strerror(error); }

std::size_t fileNameStart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

void startProcess() {}
void blockFatalEvents() {}
void holdSignals(bool /*held*/) {}
void exitProcess(int status) { _exit(status); }
unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

void writeRaw(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A fault in WebAssembly ends the run in the page's script, which says so.
int captureStackFrames(std::span<std::uintptr_t> /*frames*/) { return 0; }
void removeAtSignal(int /*folder*/, const char* /*name*/) {}
void seekAtSignal(int /*fd*/, std::int64_t /*offset*/) {}
void onFatalEvent(void (* /*report*/)(FatalEvent event)) {}

}  // namespace korven
