// The ways a run ends that only POSIX systems can bring about from a test:
// a result path that is a device, two runs on one result file (the lock as
// flock shows it), the program's own streams, what a replacement keeps of
// the old result (owner, group, access list, attributes), fatal signals in
// pairs,
// standard descriptors the program was started without, and console input
// in non-blocking mode. The runs of these kinds that simply fail are in
// failures_test.cc.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/expected_result.h"
#include "e2e/outcome_helpers.h"
#include "support/expected_texts.h"
#include "support/program_runner.h"
#include "support/stack_frames.h"
#include "support/system_features.h"
#include "support/test_system.h"

namespace korven::testing {
namespace {

// --- A result path that is no file ----------------------------------------

// A device such as /dev/null may take the result, as a pipe or a socket may
// not (failures_test.cc has those).
TEST(ResultPath, ThatIsACharacterDeviceIsAllowed) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.csv", "K1\n");
  const std::string path = folder.pathOf("b.KORVEN.csv");
  std::filesystem::create_symlink("/dev/null", path);
  const RunResult run =
      runProgram(folder, {.input = answers("a.csv", "b.csv")});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(run.output.ends_with(finishedText()));
  // A device takes the results of any number of runs at once.
  const HeldLock lock(path);
  EXPECT_TRUE(lock.locked());
  const RunResult second =
      runProgram(folder, {.input = answers("a.csv", "b.csv")});
  EXPECT_EQ(second.exitStatus, 0) << second.errors;
}

// --- Two runs on one result file ------------------------------------------

// Data file B is judged by its first 64 bytes as soon as it is open, before
// the result is: a pipe that is to hold the run while B loads gives them
// at once, the key "K1" and blanks, which belong to no field, and the rest
// of the line late.
void writeFirstBytesOfB(int writer) {
  const std::string start = "K1" + std::string(62, ' ');
  ASSERT_EQ(::write(writer, start.data(), start.size()),
            static_cast<ssize_t>(start.size()));
}

// The lock is the result file's for as long as a run has it open: while
// the run still loads data file B (here a pipe that gives its lines late),
// another run is refused.
TEST(TwoRuns, ARunHoldsTheLockWhileTheResultFileIsOpen) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.KORVEN.csv", "old result\n");
  ASSERT_EQ(::mkfifo(folder.pathOf("b.csv").c_str(), 0666), 0);
  // Open for reading and writing, so that opening does not wait for the
  // program; closing it ends the program's data file B.
  const int writer = ::open(folder.pathOf("b.csv").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  writeFirstBytesOfB(writer);
  RunningProgram first(folder);
  first.type("a.csv\nb.csv\n");
  ASSERT_TRUE(first.readUntil(resultNameText("b.KORVEN.csv")))
      << first.output();
  {
    const HeldLock lock(folder.pathOf("b.KORVEN.csv"));
    EXPECT_FALSE(lock.locked()) << "the first run holds no lock";
    folder.write("other.csv", "K2\n");
    std::filesystem::create_symlink("b.KORVEN.csv",
                                    folder.pathOf("other.KORVEN.csv"));
    const RunResult second =
        runProgram(folder, {.input = answers("a.csv", "other.csv")});
    EXPECT_EQ(second.exitStatus, 2);
    EXPECT_TRUE(contains(second.errors, "Another run is writing this file"))
        << second.errors;
  }
  ASSERT_EQ(::write(writer, "\n", 1), 1);
  ::close(writer);
  first.type("\n");
  const RunResult ended = first.wait();
  EXPECT_EQ(ended.exitStatus, 0) << ended.errors;
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1"}}, {{"K1"}}, "b.KORVEN.csv")
                .resultFile);
}

// Two runs that make one new result file: the first to publish its result
// gives the file its name; the other finds the name taken when it
// publishes, reports it and leaves the file as the first wrote it.
TEST(TwoRuns, RacingForOneNewResultTheSecondToWriteReports) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("other.csv", "K2\n");
  ASSERT_EQ(::mkfifo(folder.pathOf("b.csv").c_str(), 0666), 0);
  const int writer = ::open(folder.pathOf("b.csv").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  writeFirstBytesOfB(writer);
  RunningProgram first(folder);
  first.type("a.csv\nb.csv\n");
  ASSERT_TRUE(first.readUntil(resultNameText("b.KORVEN.csv")))
      << first.output();
  EXPECT_FALSE(folder.exists("b.KORVEN.csv"))
      << "no name before the result is complete";
  // The second run's result is the same file, through a link to it.
  std::filesystem::create_symlink("b.KORVEN.csv",
                                  folder.pathOf("other.KORVEN.csv"));
  const RunResult second =
      runProgram(folder, {.input = answers("a.csv", "other.csv")});
  EXPECT_EQ(second.exitStatus, 0) << second.errors;
  const std::string secondResult =
      expectedResult("a.csv", "other.csv", {{"K1"}}, {{"K2"}},
                     "other.KORVEN.csv")
          .resultFile;
  EXPECT_EQ(folder.read("b.KORVEN.csv"), secondResult);
  ASSERT_EQ(::write(writer, "\n", 1), 1);
  ::close(writer);
  // It fails at its publication and never reaches the final wait, so
  // nothing more is typed: it may have ended by now.
  const RunResult ended = first.wait();
  EXPECT_EQ(ended.exitStatus, 2);
  EXPECT_TRUE(contains(ended.errors,
                       "A file of this name was made meanwhile by another "
                       "program; it is left as it is"))
      << ended.errors;
  EXPECT_EQ(folder.read("b.KORVEN.csv"), secondResult);
}

// A signal that ends the run while B loads, after the result file was
// opened: a new result never got its name, so nothing is left behind.
TEST(TwoRuns, ASignalWhileBLoadsLeavesNoNewResult) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    TempFolder folder;
    folder.write("a.csv", "K1\n");
    ASSERT_EQ(::mkfifo(folder.pathOf("b.csv").c_str(), 0666), 0);
    const int writer =
        ::open(folder.pathOf("b.csv").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    writeFirstBytesOfB(writer);
    RunningProgram program(folder);
    program.type("a.csv\nb.csv\n");
    ASSERT_TRUE(program.readUntil(resultNameText("b.KORVEN.csv")))
        << program.output();
    program.sendSignal(signal);
    const RunResult run = program.wait();
    ::close(writer);
    EXPECT_EQ(run.signal, signal);
    EXPECT_FALSE(folder.exists("b.KORVEN.csv"));
    std::size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.path())) {
      if (!entry.path().filename().string().starts_with(".")) ++files;
    }
    EXPECT_EQ(files, 2U) << "a.csv and b.csv, nothing else";
  }
}

// --- Every signal that ends a run -----------------------------------------

// Whether the system's default action for `signal` ends a process: found
// by a child that receives it with that action.
bool endsAProcessByDefault(int signal) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::kill(::getpid(), signal);
    _exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Every signal of this system that a program may handle and whose default
// action ends a process, as the system itself answers; but SIGPIPE, which
// the program ignores (a console nobody reads makes its writes fail).
std::vector<int> signalsThatEndARun() {
  std::vector<int> found;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    const bool catchable = signal != SIGKILL && signal != SIGSTOP &&
                           ::sigaction(signal, nullptr, &current) == 0 &&
                           ::sigaction(signal, &current, nullptr) == 0;
    if (catchable && signal != SIGPIPE && endsAProcessByDefault(signal)) {
      found.push_back(signal);
    }
  }
  return found;
}

// The signals that end a run with the fatal report.
bool hasAReport(int signal) {
  for (const int reported : {SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS,
                             SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ}) {
    if (signal == reported) return true;
  }
  return false;
}

// The names in `folder` but the runner's own.
std::set<std::string> namesLeft(const TempFolder& folder) {
  std::set<std::string> names = namesBelow(folder.path());
  names.erase(".stderr-running");
  return names;
}

// A pipe named b.csv in `folder`, open for reading and writing, so that
// opening it does not wait for the program, with B's first bytes in it (by
// which B is judged before the result is opened; the rest of the line is
// to come); the descriptor, -1 when none.
int openPipeAsB(const TempFolder& folder) {
  if (::mkfifo(folder.pathOf("b.csv").c_str(), 0666) != 0) return -1;
  const int writer = ::open(folder.pathOf("b.csv").c_str(), O_RDWR | O_CLOEXEC);
  if (writer >= 0) writeFirstBytesOfB(writer);
  return writer;
}

// A run paused while B loads from a pipe that gives no line yet, its new
// result under its temporary name beside the result's.
struct PausedRun {
  explicit PausedRun(const std::vector<int>& ignored = {})
      : writer(openPipeAsB(folder)),
        program(folder, {}, false, Program::FaultProbe, ignored) {
    folder.write("a.csv", "K1\n");
    program.type("a.csv\nb.csv\n");
  }
  ~PausedRun() {
    if (writer >= 0) ::close(writer);
  }
  PausedRun(const PausedRun&) = delete;
  PausedRun& operator=(const PausedRun&) = delete;
  // Whether the run has reached the pause, with its temporary name there.
  bool paused() {
    if (writer < 0 || !program.readUntil(resultNameText("b.KORVEN.csv"))) {
      return false;
    }
    const std::set<std::string> names = namesLeft(folder);
    return std::any_of(names.begin(), names.end(), [](const std::string& n) {
      return n.starts_with(".b.KORVEN.csv.korven-") && n.ends_with(".tmp");
    });
  }
  TempFolder folder;
  int writer;
  RunningProgram program;
};

// Each signal that ends a run, sent while its new result has a temporary
// name: the run ends by that signal, with the fatal report where the
// signal has one and with nothing on standard error otherwise, and leaves
// nothing of its own behind.
TEST(EndingSignals, EachRemovesTheTemporaryName) {
  const std::vector<int> signals = signalsThatEndARun();
  for (const int expected :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGVTALRM, SIGPROF,
        SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGBUS}) {
    EXPECT_NE(std::find(signals.begin(), signals.end(), expected),
              signals.end())
        << "signal " << expected << " not found among " << signals.size();
  }
  for (const int signal : signals) {
    SCOPED_TRACE("signal " + std::to_string(signal) + " (" +
                 ::strsignal(signal) + ")");
    PausedRun paused;
    ASSERT_TRUE(paused.paused()) << paused.program.output();
    paused.program.sendSignal(signal);
    const RunResult run = paused.program.wait();
    EXPECT_EQ(run.signal, signal) << "exit status " << run.exitStatus;
    if (hasAReport(signal)) {
      EXPECT_TRUE(run.errors.starts_with("\nProgram received signal "))
          << run.errors;
    } else {
      EXPECT_EQ(run.errors, "");
    }
    EXPECT_EQ(namesLeft(paused.folder),
              (std::set<std::string>{"a.csv", "b.csv"}));
  }
}

// A signal that the run was started with ignored stays ignored: the run
// goes on, and ends with its complete result. (The last signal of the
// system that ends a run is its last real-time signal where it has them.)
TEST(EndingSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  const std::vector<int> ignored = {SIGTERM, SIGQUIT, SIGXFSZ, SIGVTALRM,
                                    signalsThatEndARun().back()};
  PausedRun paused(ignored);
  ASSERT_TRUE(paused.paused()) << paused.program.output();
  for (const int signal : ignored) paused.program.sendSignal(signal);
  ASSERT_EQ(::write(paused.writer, "\n", 1), 1);
  ::close(paused.writer);
  paused.writer = -1;
  ASSERT_TRUE(paused.program.readUntil(finishedText()))
      << paused.program.output();
  paused.program.type("\n");
  const RunResult run = paused.program.wait();
  EXPECT_EQ(run.exitStatus, 0) << "signal " << run.signal << run.errors;
  EXPECT_EQ(paused.folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1"}}, {{"K1"}}, "b.KORVEN.csv")
                .resultFile);
  EXPECT_EQ(namesLeft(paused.folder),
            (std::set<std::string>{"a.csv", "b.csv", "b.KORVEN.csv"}));
}

// --- The program's own streams and a shell around it -----------------------

// Runs `command` with sh in `folder`, "$KORVEN" naming the program; returns
// its exit status.
int runShell(const TempFolder& folder, const std::string& command) {
  const std::string line = "cd '" + folder.path() + "' && KORVEN='" +
                           std::string(KORVEN_BINARY) + "' sh -c '" + command +
                           "'";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The result file is never one of the program's own streams where those
// are files: console output sent into the result, the answers read from
// it, the report written into it. Each is refused and nothing of it lost.
TEST(OwnStreams, TheResultIsNeverAStandardStream) {
  struct Case {
    const char* name;
    const char* command;
    bool answersInTheResult;
  };
  for (const Case& c :
       {Case{"output",
             "printf \"a.csv\\nb.csv\\n\\n\" | \"$KORVEN\" "
             ">b.KORVEN.csv 2>errors",
             false},
        Case{"input", "\"$KORVEN\" <b.KORVEN.csv >output 2>errors", true},
        Case{"error",
             "printf \"a.csv\\nb.csv\\n\\n\" | \"$KORVEN\" >output "
             "2>>b.KORVEN.csv",
             false}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("a.csv", "K1\n");
    folder.write("b.csv", "K1\n");
    const std::string held =
        c.answersInTheResult ? answers("a.csv", "b.csv") : "held\n";
    folder.write("b.KORVEN.csv", held);
    EXPECT_EQ(runShell(folder, c.command), 2);
    const std::string result = folder.read("b.KORVEN.csv");
    const std::string errors =
        std::string(c.name) == "error" ? result : folder.read("errors");
    EXPECT_NE(errors.find("File already opened in another unit"),
              std::string::npos)
        << errors;
    if (std::string(c.name) == "output") {
      EXPECT_EQ(result, upToPromptB(1))
          << "the shell emptied it; the run only wrote its console there";
    } else {
      EXPECT_TRUE(result.starts_with(held)) << result;
    }
  }
}

// Console input from a file is left just after the last line the run
// took, so that the next reader of it gets the rest: after the final
// Return, after a refusal, after a failure, with any line ends.
TEST(OwnStreams, ConsoleInputFromAFileIsGivenBackBeyondTheLastLine) {
  struct Case {
    const char* name;
    std::string answers;
    std::string rest;
    int status;
  };
  const Case cases[] = {
      {"AfterTheFinalReturn", "a.csv\nb.csv\n\n", "rest 1\nrest 2\n", 0},
      {"CrLf", "a.csv\r\nb.csv\r\n\r\n", "rest\r\n", 0},
      {"LoneCr", "a.csv\rb.csv\rtyped\n", "rest\r", 0},
      {"AfterARefusal", std::string(1100, 'n') + "\n", "b.csv\n\n", 1},
      {"AfterAFailure", "missing.csv\n", "b.csv\n\n", 2},
      {"AfterTheNoDotWait", "a.csv\nbfile\n\n", "rest\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("a.csv", "K1\n");
    folder.write("b.csv", "K1\n");
    folder.write("bfile", "K1\n");
    folder.write("answers", c.answers + c.rest);
    EXPECT_EQ(runShell(folder,
                       "{ \"$KORVEN\" >/dev/null 2>&1; echo $? >status; cat; } "
                       "<answers >rest"),
              0);
    EXPECT_EQ(folder.read("status"), std::to_string(c.status) + "\n");
    EXPECT_EQ(folder.read("rest"), c.rest);
  }
}

// A signal that ends the run leaves console input from a file as every
// other end does: just after the last line the run took. (A background job
// of a shell script starts with SIGINT and SIGQUIT ignored, and keeps them
// so: SIGXCPU stands for the signals with a report that come from outside.)
TEST(OwnStreams, ConsoleInputFromAFileIsGivenBackAfterASignal) {
  for (const char* signal : {"TERM", "HUP", "XCPU", "ABRT", "SEGV"}) {
    SCOPED_TRACE(signal);
    TempFolder folder;
    folder.write("a.csv", "K1\n");
    folder.write("answers", "a.csv\nb.csv\n\nrest 1\n");
    ASSERT_EQ(::mkfifo(folder.pathOf("b.csv").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(folder.pathOf("shown").c_str(), 0666), 0);
    // B's writer gives the first bytes by which B is judged and then holds
    // the pipe open: the run waits in B's load once it has shown the
    // result's name, on a pipe that shows each line as it comes. The
    // answers come on descriptor 3, as a background job's standard input is
    // the null device.
    const std::string command =
        std::string("{ printf \"K1%62s\" \"\"; exec sleep 30; } >b.csv & ") +
        "writer=$!; cat shown >out & " +
        "{ \"$KORVEN\" <&3 >shown 2>/dev/null & run=$!; "
        "until grep -q KORVEN.csv out 2>/dev/null; do sleep 0.01; done; "
        "kill -" +
        signal +
        " $run; wait $run; echo $? >status; cat <&3; } 3<answers >rest; "
        "kill $writer";
    EXPECT_EQ(runShell(folder, command), 0);
    EXPECT_GT(std::stoi(folder.read("status")), 128) << "ended by the signal";
    EXPECT_EQ(folder.read("rest"), "\nrest 1\n");
  }
}

// --- A /proc that is not the system's ----------------------------------------

// The run never names its result through /proc: a /proc that somebody made
// (here bound over the system's in a mount namespace of the run's own,
// which only root can do) with links to data file A in it cannot make the
// result a second name of A, and A stays as it is.
TEST(PlantedProc, CannotMakeTheResultANameOfDataFileA) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("b.csv", "K1,y\nK9,z\n");
  folder.write("answers", answers("a.csv", "b.csv"));
  folder.makeFolders("fakeproc/self/fd");
  for (int fd = 3; fd < 10; ++fd) {
    std::filesystem::create_symlink(
        folder.pathOf("a.csv"),
        folder.pathOf("fakeproc/self/fd/") + std::to_string(fd));
  }
  if (runShell(folder, "unshare -m sh -c \"mount --bind fakeproc /proc\"") !=
      0) {
    GTEST_SKIP() << "no mount namespace of the test's own here (root only)";
  }
  EXPECT_EQ(runShell(folder,
                     "unshare -m sh -c \"mount --bind fakeproc /proc && exec "
                     "\\\"$KORVEN\\\" <answers >out 2>errors\""),
            0)
      << folder.read("errors");
  EXPECT_EQ(folder.read("a.csv"), "K1,x\n");
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1", "x"}},
                           {{"K1", "y"}, {"K9", "z"}}, "b.KORVEN.csv")
                .resultFile);
  struct stat a;
  struct stat result;
  ASSERT_EQ(::stat(folder.pathOf("a.csv").c_str(), &a), 0);
  ASSERT_EQ(::stat(folder.pathOf("b.KORVEN.csv").c_str(), &result), 0);
  EXPECT_NE(a.st_ino, result.st_ino);
  EXPECT_EQ(a.st_nlink, 1U);
}

// --- What a replacement keeps ------------------------------------------------

// An extended attribute of the file at `path`, or nullopt when it has none.
std::optional<std::string> attributeOf(const std::string& path,
                                       const char* name) {
  std::string value(65536, '\0');
  const ssize_t length =
      ::getxattr(path.c_str(), name, value.data(), value.size());
  if (length < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(length));
  return value;
}

struct stat statusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

// The old result's group, an entry of its access control list and a user's
// attribute are the new result's too, and so are its owner and rights.
TEST(Replacement, KeepsTheGroupTheAccessListAndTheUsersAttributes) {
  if (!runningAsRoot()) {
    GTEST_SKIP() << "only root can give the old result another group here";
  }
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("b.csv", "K1,y\n");
  folder.write("b.KORVEN.csv", "old result\n");
  const std::string old = folder.pathOf("b.KORVEN.csv");
  ASSERT_EQ(::chown(old.c_str(), 0, 65534), 0);
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  if (::setxattr(old.c_str(), "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user attributes in " << folder.path() << ": "
                 << std::strerror(errno);
  }
  if (runShell(folder, "setfacl -m u:nobody:rw b.KORVEN.csv 2>/dev/null") !=
      0) {
    GTEST_SKIP() << "no access control lists in " << folder.path()
                 << ", or no setfacl";
  }
  const std::optional<std::string> list =
      attributeOf(old, "system.posix_acl_access");
  ASSERT_TRUE(list.has_value());
  const struct stat before = statusOf(old);
  const RunResult run =
      runProgram(folder, {.input = answers("a.csv", "b.csv")});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1", "x"}}, {{"K1", "y"}},
                           "b.KORVEN.csv")
                .resultFile);
  const struct stat after = statusOf(old);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten";
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(attributeOf(old, "system.posix_acl_access"), list);
  EXPECT_EQ(attributeOf(old, "user.note"), std::optional<std::string>("kept"));
  EXPECT_EQ(namesBelow(folder.path()),
            (std::set<std::string>{"a.csv", "b.csv", "b.KORVEN.csv"}));
}

// A user who may not give the file another owner keeps its group and its
// rights; where the group cannot be given either (not one of the user's),
// the old file itself is rewritten, and so keeps all it had.
TEST(Replacement, ByAUserWhoCannotSetTheOwner) {
  if (!runningAsRoot()) {
    GTEST_SKIP() << "the test gives the old result to root and runs the "
                    "program as another user: root only";
  }
  for (const bool usersGroup : {true, false}) {
    SCOPED_TRACE(usersGroup ? "the user's group" : "a group not the user's");
    TempFolder folder;
    folder.write("a.csv", "K1,x\n");
    folder.write("b.csv", "K1,y\n");
    folder.write("b.KORVEN.csv", "old result, longer than the new one\n");
    const std::string old = folder.pathOf("b.KORVEN.csv");
    const gid_t group = usersGroup ? 65534 : 0;
    ASSERT_EQ(::chown(old.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(old.c_str(), 0666), 0);
    const struct stat before = statusOf(old);
    const RunResult run = runProgram(
        folder,
        {.input = answers("a.csv", "b.csv"), .asUnprivilegedUser = true});
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(folder.read("b.KORVEN.csv"),
              expectedResult("a.csv", "b.csv", {{"K1", "x"}}, {{"K1", "y"}},
                             "b.KORVEN.csv")
                  .resultFile);
    const struct stat after = statusOf(old);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (usersGroup) {
      EXPECT_NE(after.st_ino, before.st_ino) << "replaced";
      EXPECT_EQ(after.st_uid, 65534U) << "the owner is the user's";
    } else {
      EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
      EXPECT_EQ(after.st_uid, 0U);
    }
    std::set<std::string> names = namesBelow(folder.path());
    // The program, copied in for the user (with the target program beside
    // it when it runs under an emulator).
    std::erase_if(names, [](const std::string& name) {
      return name.starts_with(".korven-under-test");
    });
    EXPECT_EQ(names, (std::set<std::string>{"a.csv", "b.csv", "b.KORVEN.csv"}));
  }
}

// --- A name replaced right after the run took it -----------------------------

// A run pauses right after its result took the name (the fault probe
// waits), and another run replaces the result meanwhile: both complete,
// the second run's result stays, nothing is removed, and the first run
// says that it was done, which it was.
TEST(TwoRuns, ANameReplacedRightAfterItWasTakenKeepsTheOtherRunsResult) {
  for (const bool oldResult : {false, true}) {
    SCOPED_TRACE(oldResult ? "an old result" : "a new file");
    TempFolder folder;
    folder.write("a.csv", "K1,x\n");
    folder.write("b.csv", "K1,y\n");
    // The second run's B has the first one's name, in another folder, and
    // its result is the same file, through a link.
    folder.makeFolders("other");
    folder.write("other/b.csv", "K2,z\n");
    std::filesystem::create_symlink("../b.KORVEN.csv",
                                    folder.pathOf("other/b.KORVEN.csv"));
    if (oldResult) folder.write("b.KORVEN.csv", "old result\n");
    const std::string mark = folder.pathOf("paused");
    RunResult first;
    std::thread paused([&] {
      first = runProgram(folder, {.input = answers("a.csv", "b.csv"),
                                  .arguments = {"--pause-after-the-name", mark},
                                  .program = Program::FaultProbe});
    });
    for (int waited = 0; waited < 10000 && !folder.exists("paused"); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(folder.exists("paused")) << "the first run never paused";
    // Started by a runner of its own, which keeps its streams apart from
    // the first run's.
    RunningProgram other(folder);
    other.type(answers("a.csv", "other/b.csv"));
    const RunResult second = other.wait();
    std::filesystem::remove(mark);
    paused.join();
    EXPECT_EQ(second.exitStatus, 0) << second.errors << second.output;
    EXPECT_EQ(first.exitStatus, 0) << first.errors;
    EXPECT_EQ(first.errors, "");
    EXPECT_TRUE(first.output.ends_with(finishedText())) << first.output;
    EXPECT_EQ(folder.read("b.KORVEN.csv"),
              expectedResult("a.csv", "other/b.csv", {{"K1", "x"}},
                             {{"K2", "z"}}, "other/b.KORVEN.csv")
                  .resultFile);
    std::set<std::string> names = namesBelow(folder.path());
    names.erase(".stderr-running");  // the second runner's
    EXPECT_EQ(names,
              (std::set<std::string>{"a.csv", "b.csv", "b.KORVEN.csv", "other",
                                     "other/b.csv", "other/b.KORVEN.csv"}));
  }
}

// --- Fatal signals that come in pairs --------------------------------------

// Two fatal signals close together: the second waits while the first one's
// report is written (its first backtrace sets the unwinder up, which must
// not be cut into), and the process ends by the first, with its frames.
// When both are pending before the process runs at all, the system hands
// over the lower-numbered first; either way one report tells the signal
// that ends the process.
TEST(FatalSignalReport, OfTwoSignalsInARowOneEndsTheProcessWithItsReport) {
  struct Pair {
    int first;
    int second;
    bool firstAlwaysWins;  // it is also the lower-numbered one
  };
  const auto reportOf = [](int signal) {
    return std::string("\nProgram received signal ") +
           (signal == SIGQUIT ? "SIGQUIT: Terminal quit signal"
                              : "SIGXCPU: CPU time limit exceeded") +
           ".\n\nBacktrace for this error:\n" + backtraceStart();
  };
  for (const Pair& pair :
       {Pair{SIGQUIT, SIGXCPU, true}, Pair{SIGXCPU, SIGQUIT, false}}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE("first " + std::to_string(pair.first) + ", round " +
                   std::to_string(round));
      TempFolder folder;
      RunningProgram program(folder);
      ASSERT_TRUE(program.readUntil(promptA()));
      program.sendSignal(pair.first);
      ::usleep(300);
      program.sendSignal(pair.second);
      const RunResult run = program.wait();
      if (pair.firstAlwaysWins) {
        EXPECT_EQ(run.signal, pair.first);
      } else {
        EXPECT_TRUE(run.signal == pair.first || run.signal == pair.second)
            << "signal " << run.signal;
      }
      EXPECT_TRUE(run.errors.starts_with(reportOf(run.signal))) << run.errors;
      EXPECT_EQ(run.errors.find("Program received", 2), std::string::npos)
          << "one report: " << run.errors;
    }
  }
}

// A fatal signal while a failure report is written waits: the run ends by
// the report and its status, or, when it came first, by the signal with its
// own report; never by a crash in between.
TEST(FatalSignalReport, ASignalDuringAFailureReportWaits) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder folder;
    RunningProgram program(folder);
    ASSERT_TRUE(program.readUntil(promptA()));
    program.type("missing.csv\n");
    // Spread over the report's writing: its start takes a few hundred
    // microseconds.
    ::usleep(static_cast<useconds_t>(round * 40));
    program.sendSignal(SIGQUIT);
    const RunResult run = program.wait();
    if (run.signal == SIGQUIT) {
      EXPECT_TRUE(run.errors.starts_with(
          "\nProgram received signal SIGQUIT: Terminal quit signal.\n"))
          << run.errors;
    } else {
      EXPECT_EQ(run.exitStatus, 2) << "signal " << run.signal;
      EXPECT_TRUE(run.errors.starts_with("korven: "));
      EXPECT_EQ(run.errors.find("Program received"), std::string::npos)
          << run.errors;
    }
  }
}

// --- Standard descriptors the program was started without -----------------

// Without standard output and standard error the result file would take
// descriptor 2, and a failure report would be written over the old result.
TEST(ClosedDescriptors, AFailureReportNeverGoesIntoTheResultFile) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.csv", "K1\n");
  folder.write("b.KORVEN.csv", "old result\n");
  const HeldLock lock(folder.pathOf("b.KORVEN.csv"));
  ASSERT_TRUE(lock.locked());
  const RunResult run = runProgram(folder, {.input = answers("a.csv", "b.csv"),
                                            .closedDescriptors = {1, 2}});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(folder.read("b.KORVEN.csv"), "old result\n");
  EXPECT_EQ(folder.read("a.csv"), "K1\n");
  EXPECT_EQ(folder.read("b.csv"), "K1\n");
}

TEST(ClosedDescriptors, ACompleteRunWithoutAConsole) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("b.csv", "K1,y\n");
  const RunResult run = runProgram(folder, {.input = answers("a.csv", "b.csv"),
                                            .closedDescriptors = {1, 2}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1", "x"}}, {{"K1", "y"}},
                           "b.KORVEN.csv")
                .resultFile);
}

// --- Console input --------------------------------------------------------

// Standard input in non-blocking mode: a read that finds nothing yet waits
// for input instead of taking it as the end.
TEST(ConsoleInput, NonBlockingInputIsWaitedFor) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("b.csv", "K1,y\n");
  RunningProgram program(folder, {}, true);
  ASSERT_TRUE(program.readUntil(openingTexts())) << program.output();
  ::usleep(100 * 1000);  // the program now waits at the empty input
  program.type("a.csv\n");
  ASSERT_TRUE(program.readUntil(countAText(1) + promptB())) << program.output();
  program.type("b.csv\n");
  ASSERT_TRUE(program.readUntil(finishedText())) << program.output();
  program.type("\n");
  const RunResult run = program.wait();
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
}

}  // namespace
}  // namespace korven::testing
