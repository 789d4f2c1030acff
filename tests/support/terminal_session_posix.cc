// The terminal session on POSIX systems: the program on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "support/terminal_session.h"

namespace korven::testing {

namespace {

// pipe2 is not everywhere: the pipe, then close-on-exec on both ends.
bool openCloseOnExecPipe(int ends[2]) {
  if (::pipe(ends) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) return false;
  }
  return true;
}

using Clock = std::chrono::steady_clock;
constexpr int TIMEOUT_MS = 10000;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Sets the line discipline the tests rely on instead of trusting the
// system's defaults: canonical input with echo, Return read as LF, LF shown
// as CR LF, Ctrl-D as the end-of-file key.
bool setTerminalModes(int fd) {
  termios modes;
  if (::tcgetattr(fd, &modes) != 0) return false;
  modes.c_iflag |= ICRNL;
  modes.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONLRET);
  modes.c_lflag |= ICANON | ECHO;
  modes.c_cc[VEOF] = 0x04;
  return ::tcsetattr(fd, TCSANOW, &modes) == 0;
}

// In the forked child: sends errno to the parent on `report` and ends.
[[noreturn]] void failStart(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored =
      ::write(report, &error, sizeof error);
  ::_exit(127);
}

// In the session's leader: starts the program as its child, as a shell
// does, keeping the keys' signals for the program, and ends as the program
// ended. Returns in the child, to start the program.
void runAsTheShellDoes(int report) {
  constexpr int KEY_SIGNALS[] = {SIGINT, SIGQUIT, SIGTSTP};
  for (const int key : KEY_SIGNALS) ::signal(key, SIG_IGN);
  const pid_t program = ::fork();
  if (program < 0) failStart(report);
  if (program == 0) {
    for (const int key : KEY_SIGNALS) ::signal(key, SIG_DFL);
    return;
  }
  ::close(report);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  ::signal(signal, SIG_DFL);
  ::kill(::getpid(), signal);
  ::_exit(128 + signal);
}

// In the forked child: makes the terminal `slave` the controlling terminal
// of a new session and the standard streams, then runs the program in
// `folder`: as the session's leader, as in a terminal window opened for it,
// or as a shell in that window runs it, a child of the leader, which then
// ends as the program ended. Only async-signal-safe calls.
[[noreturn]] void startProgram(const char* slave, const char* folder,
                               TerminalWindow window, int report) {
  if (::setsid() < 0) failStart(report);
  // A session leader's first terminal opened becomes its controlling one;
  // TIOCSCTTY says so explicitly for systems that need it.
  const int fd = ::open(slave, O_RDWR);
  if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) failStart(report);
  if (!setTerminalModes(fd)) failStart(report);
  for (int stream = 0; stream <= 2; ++stream) {
    if (::dup2(fd, stream) < 0) failStart(report);
  }
  if (fd > 2) ::close(fd);
  if (::chdir(folder) != 0) failStart(report);
  if (window == TerminalWindow::OfTheShell) runAsTheShellDoes(report);
  ::execl(KORVEN_BINARY, KORVEN_BINARY, static_cast<char*>(nullptr));
  failStart(report);
}

// The program running on a pseudo-terminal. screen() collects everything
// read from the terminal's master side: the program's output and the echo.
class PseudoTerminalRun {
 public:
  PseudoTerminalRun(const TempFolder& folder, TerminalWindow window) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      problem_ = std::string("pseudo-terminal: ") + std::strerror(errno);
      return;
    }
    const std::string slave = ::ptsname(master_);
    int report[2];
    if (!openCloseOnExecPipe(report)) {
      problem_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0)
      startProgram(slave.c_str(), folder.path().c_str(), window, report[1]);
    ::close(report[1]);
    if (pid_ < 0) {
      problem_ = std::string("fork: ") + std::strerror(errno);
      ::close(report[0]);
      return;
    }
    // The report pipe closes at the exec. Until then the child may not have
    // opened the terminal yet, and reading the master would see a hang-up.
    int error = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) problem_ = std::string("start: ") + std::strerror(error);
  }

  ~PseudoTerminalRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (master_ >= 0) ::close(master_);
  }

  PseudoTerminalRun(const PseudoTerminalRun&) = delete;
  PseudoTerminalRun& operator=(const PseudoTerminalRun&) = delete;

  // Empty when the program runs on the terminal; otherwise what went wrong.
  const std::string& problem() const { return problem_; }
  const std::string& screen() const { return screen_; }

  // Reads until the screen holds `text`; fails when it has not appeared in
  // time or the program closed the terminal first.
  ::testing::AssertionResult readUntil(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
    while (screen_.find(text) == std::string::npos) {
      const Read got = readSome(deadline);
      if (got == Read::Data) continue;
      const std::string why =
          got == Read::Timeout
              ? "nothing more came within " + std::to_string(TIMEOUT_MS) + " ms"
              : std::string("the program closed the terminal");
      return ::testing::AssertionFailure()
             << "\"" << text << "\" not on the screen: " << why
             << "; the screen shows:\n"
             << screen_;
    }
    return ::testing::AssertionSuccess();
  }

  void type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put =
          ::write(master_, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      ASSERT_GT(put, 0) << "typing: " << std::strerror(errno);
      done += static_cast<std::size_t>(put);
    }
  }

  // Reads the rest of the screen until the program has closed the terminal,
  // then collects its end. Returns the exit status, or -1 after a test
  // failure when it did not exit by itself in time.
  int waitForExit() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
    for (;;) {
      const Read got = readSome(deadline);
      if (got == Read::Hangup) break;
      if (got == Read::Timeout) {
        ADD_FAILURE() << "the program kept the terminal open";
        return -1;
      }
    }
    for (;;) {
      int status;
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        ADD_FAILURE() << "the program ended by signal " << WTERMSIG(status);
        return -1;
      }
      if (ended < 0 && errno != EINTR) {
        ADD_FAILURE() << "waitpid: " << std::strerror(errno);
        return -1;
      }
      if (msLeft(deadline) == 0) {
        ADD_FAILURE() << "the program closed the terminal but did not exit";
        return -1;
      }
      ::poll(nullptr, 0, 5);
    }
  }

 private:
  enum class Read { Data, Hangup, Timeout };

  Read readSome(Clock::time_point deadline) {
    for (;;) {
      pollfd ready = {master_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, msLeft(deadline));
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) return Read::Timeout;
      char chunk[4096];
      const ssize_t got = ::read(master_, chunk, sizeof chunk);
      if (got > 0) {
        screen_.append(chunk, static_cast<std::size_t>(got));
        return Read::Data;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // EIO (or end of file): no process holds the terminal any more.
      return Read::Hangup;
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string problem_;
  std::string screen_;
};

}  // namespace

class TerminalSession::Run : public PseudoTerminalRun {
 public:
  using PseudoTerminalRun::PseudoTerminalRun;
};

bool hasPseudoTerminals() { return true; }

TerminalSession::TerminalSession(const TempFolder& folder,
                                 TerminalWindow window)
    : run_(std::make_unique<Run>(folder, window)) {}
TerminalSession::~TerminalSession() = default;
const std::string& TerminalSession::problem() const { return run_->problem(); }
const std::string& TerminalSession::screen() const { return run_->screen(); }
::testing::AssertionResult TerminalSession::readUntil(const std::string& text) {
  return run_->readUntil(text);
}
void TerminalSession::type(const std::string& bytes) { run_->type(bytes); }
int TerminalSession::waitForExit() { return run_->waitForExit(); }

}  // namespace korven::testing
