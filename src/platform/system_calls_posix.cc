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
#ifdef __linux__
#include <sys/syscall.h>
#endif
#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/system_calls.h"

namespace korven {

const char* const NULL_DEVICE = "/dev/null";
#ifdef __EMSCRIPTEN__
// A result made in a web page is opened by a spreadsheet on whatever system
// the user has, Windows among them: the rule of Windows.
const bool UNMARKED_TEXT_READS_AS_CODE_PAGE = true;
#else
const bool UNMARKED_TEXT_READS_AS_CODE_PAGE = false;
#endif
const bool FILE_NAMES_IGNORE_ASCII_CASE = false;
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
           static_cast<std::uint64_t>(status.st_ino)},
          static_cast<std::uint32_t>(status.st_mode & 07777)};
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

#ifdef __linux__
// renameat2() with RENAME_NOREPLACE, called directly: not every C library
// has a function for it.
int renameWithoutReplacing(int folder, const char* from, const char* to) {
#ifdef SYS_renameat2
  constexpr unsigned RENAME_NOREPLACE_FLAG = 1;
  return static_cast<int>(::syscall(SYS_renameat2, folder, from, folder, to,
                                    RENAME_NOREPLACE_FLAG));
#else
  errno = ENOSYS;
  return -1;
#endif
}
#elif defined(__APPLE__)
int renameWithoutReplacing(int folder, const char* from, const char* to) {
  return ::renameatx_np(folder, from, folder, to, RENAME_EXCL);
}
#else
int renameWithoutReplacing(int, const char*, const char*) {
  errno = ENOSYS;
  return -1;
}
#endif

// Whether a call failed only because the system or the file system does
// not offer it.
bool unsupported(int error) {
  return error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == ENOTSUP;
}

#if defined(__linux__) || defined(__APPLE__)
// The system's calls for a file's extended attributes, which differ only
// in their arguments.
#ifdef __linux__
ssize_t listAttributes(int fd, std::span<char> names) {
  return ::flistxattr(fd, names.data(), names.size());
}
ssize_t readAttribute(int fd, const char* name, std::span<char> value) {
  return ::fgetxattr(fd, name, value.data(), value.size());
}
int writeAttribute(int fd, const char* name, std::span<const char> value) {
  return ::fsetxattr(fd, name, value.data(), value.size(), 0);
}
constexpr int NO_SUCH_ATTRIBUTE = ENODATA;
// The attributes a replacement carries over: the access control list and
// the user's own; the others (security., trusted.) are the system's.
bool isCarriedOver(std::string_view name) {
  return name == "system.posix_acl_access" || name.starts_with("user.");
}
#else
ssize_t listAttributes(int fd, std::span<char> names) {
  return ::flistxattr(fd, names.data(), names.size(), 0);
}
ssize_t readAttribute(int fd, const char* name, std::span<char> value) {
  return ::fgetxattr(fd, name, value.data(), value.size(), 0, 0);
}
int writeAttribute(int fd, const char* name, std::span<const char> value) {
  return ::fsetxattr(fd, name, value.data(), value.size(), 0, 0);
}
constexpr int NO_SUCH_ATTRIBUTE = ENOATTR;
// Every one: macOS keeps its access control list apart, out of reach of
// these calls.
bool isCarriedOver(std::string_view) { return true; }
#endif

// Whether `error` says that a file system has no extended attributes, or
// not this one.
bool noSuchAttributes(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP || error == ENODATA;
}

// Room for the names of a file's attributes and for one value: the most a
// file system here gives (64 KiB for each).
constexpr std::size_t ATTRIBUTE_ROOM = 65536;

int copyExtendedAttributes(int from, int to) {
  static std::array<char, ATTRIBUTE_ROOM> names;
  static std::array<char, ATTRIBUTE_ROOM> value;
  const ssize_t listed = listAttributes(from, names);
  if (listed < 0) return noSuchAttributes(errno) ? 0 : -1;
  const std::string_view all(names.data(), static_cast<std::size_t>(listed));
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    const std::string_view name = all.substr(at, end - at);
    at = end == std::string_view::npos ? all.size() : end + 1;
    if (!isCarriedOver(name)) continue;
    const ssize_t length = readAttribute(from, name.data(), value);
    // Removed meanwhile: nothing to carry over.
    if (length < 0 && errno == NO_SUCH_ATTRIBUTE) continue;
    if (length < 0 ||
        writeAttribute(
            to, name.data(),
            std::span(value).first(static_cast<std::size_t>(length))) != 0) {
      return -1;
    }
  }
  return 0;
}
#else
int copyExtendedAttributes(int, int) { return 0; }
#endif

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

int SystemCalls::linkTarget(const char* path, std::span<char> target) {
  std::array<char, MAX_PATH_BYTES> linked;
  const ssize_t length = ::readlink(path, linked.data(), linked.size());
  if (length < 0) return -1;
  const std::string_view text(linked.data(), static_cast<std::size_t>(length));
  // A relative link names a file beside the link itself.
  const std::string_view folder = std::string_view(path).substr(
      0, text.starts_with('/') ? 0 : fileNameStart(path));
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

int SystemCalls::openFolder(const char* path) {
  std::array<char, MAX_PATH_BYTES> folder;
  if (!folderOf(path, folder)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::open(folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  // A folder that may be searched but not read is still one to work in;
  // its names then go to the disk as the file system decides.
  if (fd < 0 && errno == EACCES) {
    return ::open(folder.data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
#endif
  return fd;
}

int SystemCalls::createIn(int folder, const char* name, bool ownerOnly) {
  constexpr mode_t OWNER_ONLY = 0600;
  return ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                  ownerOnly ? OWNER_ONLY : NEW_FILE_MODE);
}

int SystemCalls::keepFile(int) { return 0; }

int SystemCalls::statIn(int folder, const char* name, FileStatus* status) {
  struct stat found;
  if (::fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  *status = statusOf(found);
  return 0;
}

int SystemCalls::unlinkIn(int folder, const char* name) {
  return ::unlinkat(folder, name, 0);
}

int SystemCalls::renameIn(int folder, const char* from, const char* to,
                          bool replace) {
  if (replace) return ::renameat(folder, from, folder, to);
  if (renameWithoutReplacing(folder, from, to) == 0) return 0;
  if (!unsupported(errno)) return -1;
  // A second name, which is never given if taken, and then the first
  // name removed: as one step for whoever looks at `to`.
  if (::linkat(folder, from, folder, to, 0) == 0) {
    // The file has its new name whatever becomes of the old one.
    (void)::unlinkat(folder, from, 0);
    return 0;
  }
  // EPERM or EMLINK: a file system that gives no file a second name (the
  // new file has one name, so it cannot have too many).
  if (errno != EPERM && errno != EMLINK && !unsupported(errno)) return -1;
  // A file system with neither (a network share): the name is taken only
  // when it is missing a moment before, which is as close as it offers.
  struct stat named;
  if (::fstatat(folder, to, &named, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::renameat(folder, from, folder, to);
}

int SystemCalls::syncFolder(int folder) {
#ifdef O_PATH
  // A folder opened only to be searched cannot be flushed.
  if ((::fcntl(folder, F_GETFL) & O_PATH) != 0) return 0;
#endif
  if (::fsync(folder) == 0 || errno == EINVAL) return 0;
  return -1;
}

int SystemCalls::mayReplaceIn(int folder, int fd) {
  struct stat inFolder;
  struct stat file;
  if (::fstat(folder, &inFolder) != 0 || ::fstat(fd, &file) != 0) return -1;
  const uid_t user = ::geteuid();
  if ((inFolder.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
      inFolder.st_uid != user) {
    errno = EPERM;
    return -1;
  }
  return 0;
}

int SystemCalls::copyOwner(int from, int to) {
  struct stat old;
  if (::fstat(from, &old) != 0) return -1;
  if (::fchown(to, old.st_uid, old.st_gid) == 0) return 0;
  if (errno != EPERM) return -1;
  return ::fchown(to, static_cast<uid_t>(-1), old.st_gid);
}

int SystemCalls::copyAttributes(int from, int to) {
  return copyExtendedAttributes(from, to);
}

int SystemCalls::syncFile(int fd) { return ::fsync(fd); }

int SystemCalls::setPermissions(int fd, std::uint32_t permissions) {
  return ::fchmod(fd, static_cast<mode_t>(permissions));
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
namespace {
bool terminalIsOwnWindow = false;
}  // namespace

// A terminal outlives the programs started in it from a shell. A terminal
// whose session the program leads was opened for it (a desktop entry with
// Terminal=true runs the program itself in a new terminal window), and its
// window closes as the program ends.
int SystemCalls::consoleClosesAtExit() { return terminalIsOwnWindow ? 1 : 0; }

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
  terminalIsOwnWindow = ::isatty(STANDARD_INPUT) == 1 &&
                        ::isatty(STANDARD_OUTPUT) == 1 &&
                        ::getsid(0) == ::getpid();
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

void holdSignals(bool held) {
  static sigset_t before;
  if (!held) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  // All that can be caught but those of a faulting instruction, which the
  // system would turn into an end without a report while they are held.
  sigset_t signals;
  sigfillset(&signals);
  for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) {
    sigdelset(&signals, fault);
  }
  sigprocmask(SIG_BLOCK, &signals, &before);
}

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

// The signals that end the process with a report. Those that the
// program's own faults raise are handled even where the process was started
// with them ignored, as ignoring cannot keep a fault from ending it; the
// others only where it was not.
struct FatalSignal {
  int number;
  FatalEvent event;
  bool raisedByFaults;
};

constexpr std::array<FatalSignal, 10> FATAL_SIGNALS = {{
    {SIGQUIT, FatalEvent::Quit, false},
    {SIGILL, FatalEvent::IllegalInstruction, true},
    {SIGTRAP, FatalEvent::Trap, true},
    {SIGABRT, FatalEvent::Abort, true},
    {SIGFPE, FatalEvent::ArithmeticError, true},
    {SIGBUS, FatalEvent::BusError, true},
    {SIGSEGV, FatalEvent::SegmentationFault, true},
    {SIGSYS, FatalEvent::BadSystemCall, true},
    {SIGXCPU, FatalEvent::CpuTimeLimit, false},
    {SIGXFSZ, FatalEvent::FileSizeLimit, false},
}};

void addFatalSignals(sigset_t& signals) {
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    sigaddset(&signals, fatal.number);
  }
}

// The other catchable signals whose default action ends the process, on
// this system; they end it without a report. SIGIO ends a process by
// default only on Linux (elsewhere it is ignored). The real-time signals
// come on top, numbered from SIGRTMIN to SIGRTMAX.
constexpr int ENDING_SIGNALS[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#if defined(SIGIO) && defined(__linux__)
    SIGIO,
#endif
};

// Calls `use` with the number of each signal of ENDING_SIGNALS and each
// real-time signal.
template <typename Use>
void forEachEndingSignal(Use use) {
  for (const int number : ENDING_SIGNALS) use(number);
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) use(number);
#endif
}

void (*fatalReport)(FatalEvent) = nullptr;

// What removeAtSignal and seekAtSignal set, for the handlers.
int folderAtSignal = -1;
std::array<char, MAX_PATH_BYTES> removedAtSignal{};
volatile std::sig_atomic_t removalSet = 0;
volatile std::sig_atomic_t seekSet = 0;
int seekedAtSignal = -1;
std::int64_t offsetAtSignal = 0;

// Only async-signal-safe calls.
void tidyUpBeforeTheEnd() {
  if (removalSet != 0) {
    (void)::unlinkat(folderAtSignal, removedAtSignal.data(), 0);
  }
  if (seekSet != 0) {
    (void)::lseek(seekedAtSignal, static_cast<off_t>(offsetAtSignal), SEEK_SET);
  }
}

// Ends the process by `number` as its default action would, once what a
// handler was to do is done. Only async-signal-safe calls.
void endByDefaultAction(int number) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(number, &defaultAction, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, number);
  raise(number);  // pending while blocked
  sigprocmask(SIG_UNBLOCK, &self, nullptr);
}

void onEndingSignal(int number) {
  tidyUpBeforeTheEnd();
  endByDefaultAction(number);
}

// The handler runs here, so that a stack overflow can still be reported.
alignas(16) char handlerStack[64 * 1024];

// Only async-signal-safe calls from here on. Every signal handled is
// blocked while a handler runs (the mask of each handler holds them all),
// so that a second one cannot cut into the report or the tidying up, and
// they stay blocked: the process ends by this one, with its default action.
void onFatalSignal(int number) {
  tidyUpBeforeTheEnd();
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    if (fatal.number == number) fatalReport(fatal.event);
  }
  endByDefaultAction(number);
  // A signal from a faulting instruction arrives again anyway.
}

// Sets `action` for the signal `number`, unless the process was started
// with it ignored: then it stays ignored. The caller blocks the signal, so
// that it cannot arrive between the two calls; putting SIG_IGN back drops
// it if it came.
void setUnlessStartedIgnoring(int number, const struct sigaction& action) {
  struct sigaction previous {};
  if (sigaction(number, &action, &previous) == 0 &&
      previous.sa_handler == SIG_IGN) {
    sigaction(number, &previous, nullptr);
  }
}

// Every signal that a handler is set for, blocked while one runs.
sigset_t handledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  addFatalSignals(handled);
  forEachEndingSignal([&handled](int number) { sigaddset(&handled, number); });
  return handled;
}

// A signal that the process was started with ignored stays ignored.
void tidyUpAtEndingSignals(const sigset_t& handled) {
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  action.sa_mask = handled;
  forEachEndingSignal(
      [&action](int number) { setUnlessStartedIgnoring(number, action); });
}

}  // namespace

void removeAtSignal(int folder, const char* name) {
  removalSet = 0;
  if (name == nullptr) return;
  const std::size_t length = std::strlen(name);
  if (length >= removedAtSignal.size()) return;
  folderAtSignal = folder;
  std::memcpy(removedAtSignal.data(), name, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  removalSet = 1;
}

void seekAtSignal(int fd, std::int64_t offset) {
  seekSet = 0;
  if (fd < 0) return;
  seekedAtSignal = fd;
  offsetAtSignal = offset;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  seekSet = 1;
}

void onFatalEvent(void (*report)(FatalEvent event)) {
  fatalReport = report;
  stack_t alternate{};
  alternate.ss_sp = handlerStack;
  alternate.ss_size = sizeof handlerStack;
  sigaltstack(&alternate, nullptr);
  const sigset_t handled = handledSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled, &before);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_ONSTACK;
  action.sa_mask = handled;
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    if (fatal.raisedByFaults) {
      sigaction(fatal.number, &action, nullptr);
    } else {
      setUnlessStartedIgnoring(fatal.number, action);
    }
  }
  tidyUpAtEndingSignals(handled);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace korven
