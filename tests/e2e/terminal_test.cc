// The program on a pseudo-terminal, as a user at a terminal meets it: each
// prompt must be on the screen before the program waits for its answer, the
// terminal echoes what is typed, turns the typed Return into LF on input and
// every LF into CR LF on output, and the end-of-file key ends console input.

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
#include <vector>

#include "support/program_runner.h"

namespace korven::testing {
namespace {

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

// In the forked child: makes the terminal `slave` the controlling terminal
// of a new session and the standard streams, then runs the program in
// `folder`. Only async-signal-safe calls.
[[noreturn]] void startProgram(const char* slave, const char* folder,
                               int report) {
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
  ::execl(KORVEN_BINARY, KORVEN_BINARY, static_cast<char*>(nullptr));
  failStart(report);
}

// The program running on a pseudo-terminal. screen() collects everything
// read from the terminal's master side: the program's output and the echo.
class TerminalSession {
 public:
  explicit TerminalSession(const TempFolder& folder) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      problem_ = std::string("pseudo-terminal: ") + std::strerror(errno);
      return;
    }
    const std::string slave = ::ptsname(master_);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
      problem_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0)
      startProgram(slave.c_str(), folder.path().c_str(), report[1]);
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

  ~TerminalSession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (master_ >= 0) ::close(master_);
  }

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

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

std::string blanks(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

// A has three rows and B three; the first and last rows of each share their
// keys, B's middle row matches no A row.
const std::string DATA_A =
    "27101C,北野,13\n27116A,茨木,20\n26539A,京都成章,8\n";
const std::string DATA_B = "27101C,合格\n26529C,不合格\n26539A,合格\n";

const std::string PROMPT_A = " データＡ > ";
const std::string PROMPT_B = " データＢ > ";
const std::string CLOSING = "終了しました。リターンしてください・・・・";

// The screen of the whole run, line by line, with the answers echoed on
// the prompt lines and the last line left by the echo of the final Return.
std::vector<std::string> screenLines() {
  const std::string rule = " " + std::string(52, '=');
  return {
      "",                                                               // 1
      rule,                                                             // 2
      "  ２種類のデータセットをマッチングします。 ",                    // 3
      rule,                                                             // 4
      "  [170413]",                                                     // 5
      "",                                                               // 6
      "  マークシートデータは CSV 形式で各行１データです。",            // 7
      "",                                                               // 8
      "   例:     27101C,北野, 13",                                     // 9
      blanks(11) + "27116A,茨木, 20",                                   // 10
      blanks(11) + "26539A,京都成章, 8",                                // 11
      blanks(11) + "26529C,京都共栄学園, 4",                            // 12
      blanks(12) + "… ",                                                // 13
      "",                                                               // 14
      "   第1カラムがreference",                                        // 15
      "   全て文字列 全角20字",                                         // 16
      "   最大6データ／行",                                             // 17
      "",                                                               // 18
      PROMPT_A + "a.csv",                                               // 19
      "",                                                               // 20
      blanks(10) + "→ データＡは    3 行ありました。",                  // 21
      "",                                                               // 22
      "",                                                               // 23
      PROMPT_B + "b.csv",                                               // 24
      "",                                                               // 25
      blanks(10) + "→ 結果は b.KORVEN.csv  に保存されます．",           // 26
      "",                                                               // 27
      blanks(10) + "→ データＢは    3 行ありました。",                  // 28
      "",                                                               // 29
      blanks(10) + "→ データＢで、Ａにマッチしなかったデータ数 >   1",  // 30
      "",                                                               // 31
      "",                                                               // 32
      blanks(10) + CLOSING,                                             // 33
      "",                                                               // 34
  };
}

// Compares two screens line by line, so that a failure names the first line
// that differs and shows both versions as a terminal would.
::testing::AssertionResult sameScreen(const std::string& actual,
                                      const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t line = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t endActual = actual.find("\r\n", start);
    const std::size_t endExpected = expected.find("\r\n", start);
    const std::string shown = actual.substr(start, endActual - start);
    const std::string wanted = expected.substr(start, endExpected - start);
    if (shown != wanted || endActual != endExpected) {
      return ::testing::AssertionFailure()
             << "screen line " << line << " differs\n  shown: [" << shown << "]"
             << (endActual == std::string::npos ? " (open)" : "")
             << "\n wanted: [" << wanted << "]"
             << (endExpected == std::string::npos ? " (open)" : "")
             << "\nwhole screen:\n"
             << actual;
    }
    start = endActual + 2;
    ++line;
  }
}

std::string screenOfWholeRun() {
  std::string screen;
  for (const std::string& line : screenLines()) screen += line + "\r\n";
  return screen;
}

// The screen at the moment the program waits after `waitText`: the whole
// run's screen up to the end of that text, nothing typed there yet.
std::string screenUpTo(const std::string& waitText) {
  const std::string whole = screenOfWholeRun();
  return whole.substr(0, whole.find(waitText) + waitText.size());
}

std::string resultFile() {
  const std::string rule = " " + std::string(47, '-') + "\n";
  return " [KORVEN DATA FILE @ 200615]\n" + rule + " データＡ： a.csv" +
         blanks(75) + "\n" + " NREAD of A  > " + blanks(11) + "3\n" +
         " データＢ： b.csv" + blanks(75) + "\n" + " NREAD of B  > " +
         blanks(11) + "3\n" + " OUTPUT      > b.KORVEN.csv\n" + rule +
         "\n"
         "A1,A2,A3,B2, \n"
         "27101C,北野,13,合格,\n"
         "27116A,茨木,20,,\n"
         "26539A,京都成章,8,合格,\n"
         "\n"
         "\n"
         "データＢで、Ａにマッチしなかったデータ数：  1\n"
         "\n"
         "B1,,,B2, \n"
         "26529C,,,不合格,\n";
}

// What the program waits for and what the user then types, in order. The
// closing text is awaited with its line end: the whole last line is shown.
struct Step {
  std::string waitText;
  std::string typed;
};

const std::vector<Step> DIALOGUE = {
    {PROMPT_A, "a.csv\r"},
    {PROMPT_B, "b.csv\r"},
    {CLOSING + "\r\n", "\r"},
};

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("a.csv", DATA_A);
    folder_.write("b.csv", DATA_B);
  }

  // Waits until the program waits at `step`. The screen must then be
  // exactly what the user sees at that moment: the prompt already shown
  // before anything is typed, nothing beyond it.
  static void waitAt(TerminalSession& session, const Step& step) {
    ASSERT_TRUE(session.readUntil(step.waitText));
    ASSERT_TRUE(sameScreen(session.screen(), screenUpTo(step.waitText)));
  }

  // Plays the dialogue's first `steps` steps.
  static void playSteps(TerminalSession& session, std::size_t steps) {
    for (std::size_t i = 0; i < steps; ++i) {
      waitAt(session, DIALOGUE[i]);
      if (::testing::Test::HasFatalFailure()) return;
      session.type(DIALOGUE[i].typed);
    }
  }

  TempFolder folder_;
};

TEST_F(TerminalRun, WholeDialogueShowsTheTranscriptAndWritesTheResult) {
  TerminalSession session(folder_);
  ASSERT_EQ(session.problem(), "");
  playSteps(session, DIALOGUE.size());
  if (HasFatalFailure()) return;

  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(sameScreen(session.screen(), screenOfWholeRun()));
  EXPECT_EQ(folder_.read("b.KORVEN.csv"), resultFile());
}

// The end-of-file key typed at the start of a line where the program waits
// for a line. At a prompt: the failure report on the same terminal, on a
// line of its own, and exit status 2. At the final wait it ends the wait as
// Return would: exit status 0, nothing more on the screen.
struct EndOfInputCase {
  const char* where;
  std::size_t answered;  // steps of the dialogue played before the key
  bool resultComplete;   // else no result file exists
};

void PrintTo(const EndOfInputCase& param, std::ostream* out) {
  *out << param.where;
}

class TerminalEndOfInput
    : public TerminalRun,
      public ::testing::WithParamInterface<EndOfInputCase> {};

TEST_P(TerminalEndOfInput, EndsTheRunAsItsPlaceSays) {
  const EndOfInputCase& param = GetParam();
  TerminalSession session(folder_);
  ASSERT_EQ(session.problem(), "");
  playSteps(session, param.answered);
  if (HasFatalFailure()) return;
  waitAt(session, DIALOGUE[param.answered]);
  if (HasFatalFailure()) return;
  session.type("\x04");

  const int status = session.waitForExit();
  const std::string& screen = session.screen();
  const std::string shown = screenUpTo(DIALOGUE[param.answered].waitText);
  ASSERT_TRUE(sameScreen(screen.substr(0, shown.size()), shown));
  const std::string report = screen.substr(shown.size());
  if (param.resultComplete) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report, "");
    EXPECT_EQ(folder_.read("b.KORVEN.csv"), resultFile());
    return;
  }
  EXPECT_EQ(status, 2);
  // The prompt's line is still open: the report begins on a new line.
  EXPECT_TRUE(report.starts_with("\r\nkorven: ")) << report;
  EXPECT_NE(report.find("End of file\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\n\r\nError termination. Backtrace:\r\n"),
            std::string::npos)
      << report;
  EXPECT_FALSE(folder_.exists("b.KORVEN.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    AtEachWait, TerminalEndOfInput,
    ::testing::Values(EndOfInputCase{"PromptA", 0, false},
                      EndOfInputCase{"PromptB", 1, false},
                      EndOfInputCase{"FinalWait", 2, true}),
    [](const auto& info) { return std::string(info.param.where); });

}  // namespace
}  // namespace korven::testing
