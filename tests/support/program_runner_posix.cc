#include "support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace korven::testing {

namespace {

void check(bool ok, const char* what) {
  if (!ok)
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::string readAll(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = "/tmp/korven-test-XXXXXX";
  check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
  check(::chmod(path_.c_str(), 0777) == 0, "chmod");
}

bool runningAsRoot() { return ::geteuid() == 0; }

int setUmask(int mask) {
  return static_cast<int>(::umask(static_cast<mode_t>(mask)));
}

bool endedAsBySignal(const RunResult& run, int signal) {
  return run.signal == signal;
}

bool canRunAsAnotherUser() { return true; }
bool canSendSignals() { return true; }
bool hasFileModes() { return true; }
bool hasSymbolicLinks() { return true; }
bool hasFullDevice() { return std::filesystem::exists("/dev/full"); }
bool hasZeroDevice() { return std::filesystem::exists("/dev/zero"); }
bool backslashSeparatesFolders() { return false; }
bool hasDeviceNames() { return false; }
bool readsShellWords() { return true; }
bool marksEveryUtf8Result() { return false; }
bool hasControlCharactersInNames() { return true; }
bool canRenameOntoOpenFiles() { return true; }
bool removedOpenFilesLoseTheirName() { return true; }
// Opening a file never keeps others from writing it here.
bool hasSharingModes() { return false; }
HeldFile::HeldFile(const std::string&, bool) {}
HeldFile::~HeldFile() = default;
std::string fileInUseText() { return {}; }

namespace {

void copyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to);
  check(::chmod(to.c_str(), 0755) == 0, "chmod program");
}

}  // namespace

// A program built for another processor is a script that runs the copy
// beside it under the emulator (tests/CMakeLists.txt): that copy comes too.
std::string copyProgramInto(const TempFolder& folder) {
  std::string copy = folder.pathOf(".korven-under-test");
  if (!folder.exists(".korven-under-test")) {
    copyExecutable(KORVEN_BINARY, copy);
    const std::string target = std::string(KORVEN_BINARY) + ".target";
    if (std::filesystem::exists(target)) {
      copyExecutable(target, copy + ".target");
    }
  }
  return copy;
}

namespace {

// The program a run starts: a probe, or korven, copied where the
// unprivileged user can reach it when it runs as that user.
std::string programToRun(const TempFolder& folder, const RunOptions& options) {
  if (options.program == Program::FatalProbe) return KORVEN_FATAL_PROBE;
  if (options.program == Program::FaultProbe) return KORVEN_FAULT_PROBE;
  if (options.asUnprivilegedUser) return copyProgramInto(folder);
  return KORVEN_BINARY;
}

// Where a run's standard streams come from and go: files in its folder, and
// the pipes it asks for (both ends, -1 where there is none).
struct Streams {
  std::string inputPath;
  std::string outputPath;
  std::string errorPath;
  int inputPipe[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
};

// Writes the input file or makes the pipes that `options` ask for; a closed
// pipe has lost its reader before the program starts.
Streams prepareStreams(const TempFolder& folder, const RunOptions& options) {
  Streams streams{.inputPath = folder.path() + "/.stdin",
                  .outputPath = folder.path() + "/.stdout",
                  .errorPath = folder.path() + "/.stderr"};
  if (options.inputKind == Channel::RegularFile) {
    folder.write(".stdin", options.input);
  } else if (options.inputKind == Channel::Pipe) {
    check(::pipe(streams.inputPipe) == 0, "pipe");
  }
  if (options.outputKind != Channel::RegularFile)
    check(::pipe(streams.outputPipe) == 0, "pipe");
  if (options.outputKind == Channel::ClosedPipe) {
    ::close(streams.outputPipe[0]);
    streams.outputPipe[0] = -1;
  }
  return streams;
}

// No core files from the signal tests. In the child.
void withoutCoreFiles() {
  struct rlimit noCore {
    0, 0
  };
  ::setrlimit(RLIMIT_CORE, &noCore);
}

// Opens `path` on the descriptor `fd`; false when it cannot. In the child.
bool openOn(int fd, const char* path, int flags) {
  const int opened = ::open(path, flags, 0666);
  if (opened < 0) return false;
  ::dup2(opened, fd);
  ::close(opened);
  return true;
}

// Puts the end `end` of a pipe on the descriptor `fd` and closes the pipe's
// own descriptors. In the child.
void pipeOn(int fd, const int ends[2], int end) {
  ::dup2(ends[end], fd);
  for (int i = 0; i < 2; ++i) {
    if (ends[i] >= 0) ::close(ends[i]);
  }
}

// Standard input, output and error as `options` ask; false when a file
// cannot be opened. In the child, with async-signal-safe calls only.
bool connectStreams(const TempFolder& folder, const RunOptions& options,
                    const Streams& streams) {
  if (options.inputKind == Channel::Directory) {
    if (!openOn(0, folder.path().c_str(), O_RDONLY)) return false;
  } else if (options.inputKind == Channel::RegularFile) {
    if (!openOn(0, streams.inputPath.c_str(), O_RDONLY)) return false;
  } else {
    pipeOn(0, streams.inputPipe, 0);
  }
  if (options.outputKind == Channel::RegularFile) {
    if (!openOn(1, streams.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC))
      return false;
  } else {
    pipeOn(1, streams.outputPipe, 1);
  }
  // As a shell would start it: the test process itself ignores SIGPIPE,
  // and an ignored signal would stay ignored across exec.
  ::signal(SIGPIPE, SIG_DFL);
  return openOn(2, streams.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
}

// Switches to the user `nobody` (looked up before the fork). A failed
// switch must fail the test, never run it as root: false. As root, setgid
// and setuid set the real, effective and saved ids alike. In the child.
bool becomeUnprivileged(const struct passwd* nobody) {
  return nobody != nullptr && ::setgroups(0, nullptr) == 0 &&
         ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 &&
         ::geteuid() == nobody->pw_uid && ::getuid() == nobody->pw_uid;
}

// Starts `program` with `arguments` in place of the child; returns only
// when it cannot.
void execute(const std::string& program,
             const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

// The child's part of a run: its streams, its folder, its user, then the
// program. Exits with 126 when a stream or the folder cannot be set up, 125
// when the user cannot be switched, 127 when the program cannot be started.
[[noreturn]] void startChild(const TempFolder& folder,
                             const RunOptions& options, const Streams& streams,
                             const std::string& program,
                             const struct passwd* nobody) {
  withoutCoreFiles();
  if (!connectStreams(folder, options, streams)) _exit(126);
  if (::chdir(folder.path().c_str()) != 0) _exit(126);
  for (const int fd : options.closedDescriptors) ::close(fd);
  if (options.asUnprivilegedUser && runningAsRoot() &&
      !becomeUnprivileged(nobody)) {
    _exit(125);
  }
  execute(program, options.arguments);
  _exit(127);
}

// Writes all of `input` into the pipe to the program, and closes it. The
// program may end before it has read everything: EPIPE is ignored.
void feedInput(const int ends[2], const std::string& input) {
  ::close(ends[0]);
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t put =
        ::write(ends[1], input.data() + sent, input.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
  }
  ::close(ends[1]);
}

// Every signal with its default action, none blocked, but `ignored`
// ignored, whatever the test process was started with. In the child.
void startWithSignalsIgnored(const std::vector<int>& ignored) {
  for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
  for (const int number : ignored) ::signal(number, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits for the child to end: its exit status, or the signal that ended it.
void waitForEnd(pid_t child, RunResult& result) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

RunResult runProgram(const TempFolder& folder, const RunOptions& options) {
  const std::string program = programToRun(folder, options);
  const Streams streams = prepareStreams(folder, options);
  // Looked up before the fork: the child may only make async-signal-safe
  // calls.
  const struct passwd* nobody =
      options.asUnprivilegedUser ? ::getpwnam("nobody") : nullptr;
  const pid_t child = ::fork();
  check(child >= 0, "fork");
  if (child == 0) startChild(folder, options, streams, program, nobody);

  RunResult result;
  if (options.inputKind == Channel::Pipe)
    feedInput(streams.inputPipe, options.input);
  if (options.outputKind != Channel::RegularFile) {
    ::close(streams.outputPipe[1]);
    if (options.outputKind == Channel::Pipe) {
      result.output = readAll(streams.outputPipe[0]);
      ::close(streams.outputPipe[0]);
    }
  }
  waitForEnd(child, result);
  if (result.exitStatus == 125)
    throw std::runtime_error("could not switch to an unprivileged user");
  if (result.exitStatus >= 126)
    throw std::runtime_error("could not start the program");
  if (options.outputKind == Channel::RegularFile)
    result.output = readFile(streams.outputPath);
  result.errors = readFile(streams.errorPath);
  for (const std::string* path :
       {&streams.inputPath, &streams.outputPath, &streams.errorPath}) {
    ::unlink(path->c_str());
  }
  return result;
}

RunningProgram::RunningProgram(const TempFolder& folder,
                               const std::vector<std::string>& arguments,
                               bool nonBlockingInput, Program program,
                               const std::vector<int>& ignoredSignals)
    : errorPath_(folder.path() + "/.stderr-running") {
  int in[2];
  int out[2];
  check(::pipe(in) == 0 && ::pipe(out) == 0, "pipe");
  const std::string path = programToRun(folder, {.program = program});
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    withoutCoreFiles();
    startWithSignalsIgnored(ignoredSignals);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int err =
        ::open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0) _exit(126);
    ::dup2(err, 2);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    if (nonBlockingInput &&
        ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK) != 0) {
      _exit(126);
    }
    if (::chdir(folder.path().c_str()) != 0) _exit(126);
    execute(path, arguments);
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  process_ = pid;
  input_ = in[1];
  output_ = out[0];
  ::signal(SIGPIPE, SIG_IGN);
}

RunningProgram::~RunningProgram() {
  if (process_ > 0) {
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    ::waitpid(static_cast<pid_t>(process_), nullptr, 0);
  }
  if (input_ >= 0) ::close(static_cast<int>(input_));
  if (output_ >= 0) ::close(static_cast<int>(output_));
}

bool RunningProgram::readUntil(const std::string& text, int timeoutMs) {
  while (shown_.find(text) == std::string::npos) {
    struct pollfd ready {
      static_cast<int>(output_), POLLIN, 0
    };
    const int got = ::poll(&ready, 1, timeoutMs);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(static_cast<int>(output_), chunk, sizeof chunk);
    if (n <= 0) return false;
    shown_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

void RunningProgram::type(const std::string& bytes) {
  check(::write(static_cast<int>(input_), bytes.data(), bytes.size()) ==
            static_cast<ssize_t>(bytes.size()),
        "type");
}

void RunningProgram::closeInput() {
  if (input_ >= 0) ::close(static_cast<int>(input_));
  input_ = -1;
}

void RunningProgram::sendSignal(int signal) {
  ::kill(static_cast<pid_t>(process_), signal);
}

RunResult RunningProgram::wait() {
  closeInput();
  shown_ += readAll(static_cast<int>(output_));
  RunResult result;
  waitForEnd(static_cast<pid_t>(process_), result);
  process_ = -1;
  result.output = shown_;
  result.errors = readFile(errorPath_);
  return result;
}

}  // namespace korven::testing
