// The system-call layer on POSIX systems (Linux, macOS).
#ifndef KORVEN_NO_EXECINFO
#include <execinfo.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/select.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system_calls.h"

namespace korven {

const char* const NULL_DEVICE = "/dev/null";
const bool UNMARKED_TEXT_READS_AS_CODE_PAGE = false;
const bool TERMINALS_PASTE_SHELL_WORDS = true;

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return O_RDONLY | O_CLOEXEC;
    case OpenMode::ReadWrite:
      return O_RDWR | O_CLOEXEC;
    case OpenMode::Write:
      return O_WRONLY | O_CLOEXEC;
    case OpenMode::ReadWriteCreate:
      return O_RDWR | O_CREAT | O_CLOEXEC;
    case OpenMode::ReadWriteCreateNew:
      return O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
  }
  return O_RDONLY | O_CLOEXEC;
}

// The folder part of `path`, for the calls that work in a folder: "." when
// it has none.
bool folderOf(std::string_view path, std::span<char> folder) {
  std::string_view part = path.substr(0, fileNameStart(path));
  if (part.empty()) part = ".";
  if (part.size() >= folder.size()) return false;
  std::memcpy(folder.data(), part.data(), part.size());
  folder[part.size()] = '\0';
  return true;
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
           static_cast<std::uint64_t>(status.st_ino)}};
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
int SystemCalls::unlink(const char* path) { return ::unlink(path); }
std::int64_t SystemCalls::seek(int fd, std::int64_t offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

int SystemCalls::linkTarget(const char* path, std::span<char> target) {
  std::array<char, MAX_PATH_BYTES> linked;
  const ssize_t length = ::readlink(path, linked.data(), linked.size());
  if (length < 0) return -1;
  const std::string_view text(linked.data(), static_cast<std::size_t>(length));
  // A relative link names a file beside the link itself.
  const std::string_view folder =
      text.starts_with('/')
          ? std::string_view()
          : std::string_view(path).substr(0, fileNameStart(path));
  if (static_cast<std::size_t>(length) == linked.size() ||
      folder.size() + text.size() >= target.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(target.data(), folder.data(), folder.size());
  std::memcpy(target.data() + folder.size(), text.data(), text.size());
  target[folder.size() + text.size()] = '\0';
  return static_cast<int>(folder.size() + text.size());
}

int SystemCalls::openUnnamed(const char* path) {
#ifdef O_TMPFILE
  std::array<char, MAX_PATH_BYTES> folder;
  if (!folderOf(path, folder)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd =
      ::open(folder.data(), O_TMPFILE | O_RDWR | O_CLOEXEC, NEW_FILE_MODE);
  // A kernel or file system without unnamed files refuses in one of these
  // ways.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    errno = EOPNOTSUPP;
  }
  return fd;
#else
  (void)path;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int SystemCalls::nameFile(int fd, const char* path) {
  // The usual way for any user: the descriptor's entry in /proc, followed.
  std::array<char, 32> entry;
  std::snprintf(entry.data(), entry.size(), "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, entry.data(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) ==
      0) {
    return 0;
  }
  const int error = errno;
#ifdef AT_EMPTY_PATH
  // Without /proc, the descriptor itself, which only some users may name.
  if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
    return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
  }
#endif
  errno = error;
  return -1;
}
int SystemCalls::lockExclusive(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB);
}
int SystemCalls::waitForInput(int fd) {
#ifdef __APPLE__
  // poll() there does not wait on a terminal (it reports POLLNVAL at once,
  // and the reader would spin); select() does.
  if (fd < 0 || fd >= FD_SETSIZE) {
    errno = EBADF;
    return -1;
  }
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  return ::select(fd + 1, &readable, nullptr, nullptr, nullptr) < 0 ? -1 : 0;
#else
  struct pollfd ready {
    fd, POLLIN, 0
  };
  return ::poll(&ready, 1, -1) < 0 ? -1 : 0;
#endif
}
int SystemCalls::checkDescriptor(int fd) {
  return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0;
}
int SystemCalls::isTerminal(int fd) { return ::isatty(fd); }
// A terminal outlives the programs started in it.
int SystemCalls::consoleClosesAtExit() { return 0; }

std::string_view describeError(int error) { return std::strerror(error); }

std::size_t fileNameStart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

void startProcess() {
  // A console nobody reads any more must not end the run half-way through
  // the result file: its writes fail with EPIPE instead, which console
  // output ignores, and the run goes on.
  signal(SIGPIPE, SIG_IGN);
}

namespace {
void addFatalSignals(sigset_t& signals);
}  // namespace

void blockFatalEvents() {
  sigset_t fatal;
  sigemptyset(&fatal);
  addFatalSignals(fatal);
  sigprocmask(SIG_BLOCK, &fatal, nullptr);
}

void exitProcess(int status) { _exit(status); }

void writeRaw(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The unwinder reads the unwind tables, so it also finds its way out of a
// signal handler into the code that the signal interrupted; the program
// needs no frame pointers for it. Its first use in a process sorts the
// unwind tables, which is costly and allocates memory: not done at start,
// where every run would pay for it, but when a report needs it. In a
// signal handler that is safe enough here, as the program allocates
// nothing while it runs, and the fatal signals wait while a report is
// written.
int captureStackFrames(std::span<std::uintptr_t> frames) {
#ifdef KORVEN_NO_EXECINFO
  // Built without <execinfo.h>: no frames, and the reports say so.
  (void)frames;
  return 0;
#else
  constexpr std::size_t MOST_FRAMES = 64;
  std::array<void*, MOST_FRAMES + 1> found;
  const int count = ::backtrace(found.data(), static_cast<int>(found.size()));
  // The first is this function itself.
  std::size_t taken = 0;
  for (int i = 1; i < count && taken < frames.size(); ++i) {
    frames[taken++] =
        reinterpret_cast<std::uintptr_t>(found[static_cast<std::size_t>(i)]);
  }
  return static_cast<int>(taken);
#endif
}

namespace {

struct FatalSignal {
  int number;
  FatalEvent event;
};

constexpr std::array<FatalSignal, 10> FATAL_SIGNALS = {{
    {SIGQUIT, FatalEvent::Quit},
    {SIGILL, FatalEvent::IllegalInstruction},
    {SIGTRAP, FatalEvent::Trap},
    {SIGABRT, FatalEvent::Abort},
    {SIGFPE, FatalEvent::ArithmeticError},
    {SIGBUS, FatalEvent::BusError},
    {SIGSEGV, FatalEvent::SegmentationFault},
    {SIGSYS, FatalEvent::BadSystemCall},
    {SIGXCPU, FatalEvent::CpuTimeLimit},
    {SIGXFSZ, FatalEvent::FileSizeLimit},
}};

void addFatalSignals(sigset_t& signals) {
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    sigaddset(&signals, fatal.number);
  }
}

void (*fatalReport)(FatalEvent) = nullptr;

// The handler runs here, so that a stack overflow can still be reported.
alignas(16) char handlerStack[64 * 1024];

// Only async-signal-safe calls from here on. The other fatal signals are
// blocked while the handler runs (the mask of every handler holds them
// all), so that a second one cannot cut into the report, and they stay
// blocked: the process ends by this one, with its default action.
void onFatalSignal(int number) {
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    if (fatal.number == number) fatalReport(fatal.event);
  }
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(number, &defaultAction, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, number);
  raise(number);  // pending while blocked
  sigprocmask(SIG_UNBLOCK, &self, nullptr);
  // A signal from a faulting instruction arrives again anyway.
}

}  // namespace

void onFatalEvent(void (*report)(FatalEvent event)) {
  fatalReport = report;
  stack_t alternate{};
  alternate.ss_sp = handlerStack;
  alternate.ss_size = sizeof handlerStack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  addFatalSignals(action.sa_mask);
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    sigaction(fatal.number, &action, nullptr);
  }
}

}  // namespace korven
