// The system-call layer on POSIX systems (Linux, macOS).
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "textio/system_calls.h"

namespace korven {

const char* const NULL_DEVICE = "/dev/null";

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return O_RDONLY | O_CLOEXEC;
    case OpenMode::ReadWriteCreate:
      return O_RDWR | O_CREAT | O_CLOEXEC;
    case OpenMode::WriteCreate:
      return O_WRONLY | O_CREAT | O_CLOEXEC;
    case OpenMode::ReadWriteCreateNew:
      return O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    case OpenMode::WriteCreateNew:
      return O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  }
  return O_RDONLY | O_CLOEXEC;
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
int SystemCalls::lockExclusive(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB);
}
int SystemCalls::waitForInput(int fd) {
  struct pollfd ready {
    fd, POLLIN, 0
  };
  return ::poll(&ready, 1, -1) < 0 ? -1 : 0;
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
// unwind tables, which takes about three million instructions and
// allocates memory: not done at start, where every run would pay for it,
// but when a report needs it. In a signal handler that is safe enough
// here, as the program allocates nothing while it runs.
int captureStackFrames(std::span<std::uintptr_t> frames) {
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

void (*fatalReport)(FatalEvent) = nullptr;

// The handler runs here, so that a stack overflow can still be reported.
alignas(16) char handlerStack[64 * 1024];

// Only async-signal-safe calls from here on.
void onFatalSignal(int number) {
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    if (fatal.number == number) fatalReport(fatal.event);
  }
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(number, &defaultAction, nullptr);
  // Blocked until the handler returns; then the default action ends the
  // process. A signal from a faulting instruction arrives again anyway.
  raise(number);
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
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    sigaction(fatal.number, &action, nullptr);
  }
}

}  // namespace korven
