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

std::string copyProgramInto(const TempFolder& folder) {
  std::string copy = folder.pathOf(".korven-under-test");
  if (!folder.exists(".korven-under-test")) {
    std::filesystem::copy_file(KORVEN_BINARY, copy);
    check(::chmod(copy.c_str(), 0755) == 0, "chmod program");
  }
  return copy;
}

RunResult runProgram(const TempFolder& folder, const RunOptions& options) {
  const std::string program =
      options.program == Program::FatalProbe ? std::string(KORVEN_FATAL_PROBE)
      : options.asUnprivilegedUser           ? copyProgramInto(folder)
                                             : std::string(KORVEN_BINARY);
  const std::string inputPath = folder.path() + "/.stdin";
  const std::string outputPath = folder.path() + "/.stdout";
  const std::string errorPath = folder.path() + "/.stderr";

  int inputPipe[2] = {-1, -1};
  if (options.inputKind == Channel::RegularFile) {
    folder.write(".stdin", options.input);
  } else if (options.inputKind == Channel::Pipe) {
    check(::pipe(inputPipe) == 0, "pipe");
  }
  int outputPipe[2] = {-1, -1};
  if (options.outputKind != Channel::RegularFile)
    check(::pipe(outputPipe) == 0, "pipe");
  if (options.outputKind == Channel::ClosedPipe) {
    ::close(outputPipe[0]);
    outputPipe[0] = -1;
  }

  // Looked up before the fork: the child may only make async-signal-safe
  // calls.
  const struct passwd* nobody =
      options.asUnprivilegedUser ? ::getpwnam("nobody") : nullptr;
  const pid_t child = ::fork();
  check(child >= 0, "fork");
  if (child == 0) {
    // No core files from the signal tests.
    struct rlimit noCore {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (options.inputKind == Channel::RegularFile ||
        options.inputKind == Channel::Directory) {
      const char* source = options.inputKind == Channel::Directory
                               ? folder.path().c_str()
                               : inputPath.c_str();
      const int in = ::open(source, O_RDONLY);
      if (in < 0) _exit(126);
      ::dup2(in, 0);
      ::close(in);
    } else {
      ::dup2(inputPipe[0], 0);
      ::close(inputPipe[0]);
      ::close(inputPipe[1]);
    }
    if (options.outputKind == Channel::RegularFile) {
      const int out =
          ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0) _exit(126);
      ::dup2(out, 1);
      ::close(out);
    } else {
      ::dup2(outputPipe[1], 1);
      if (outputPipe[0] >= 0) ::close(outputPipe[0]);
      ::close(outputPipe[1]);
    }
    // As a shell would start it: the test process itself ignores SIGPIPE,
    // and an ignored signal would stay ignored across exec.
    ::signal(SIGPIPE, SIG_DFL);
    const int err =
        ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0) _exit(126);
    ::dup2(err, 2);
    ::close(err);
    if (::chdir(folder.path().c_str()) != 0) _exit(126);
    for (const int fd : options.closedDescriptors) ::close(fd);
    if (options.asUnprivilegedUser && runningAsRoot()) {
      // A failed switch must fail the test, never run it as root. As root,
      // setgid and setuid set the real, effective and saved ids alike.
      if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
          ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0 ||
          ::geteuid() != nobody->pw_uid || ::getuid() != nobody->pw_uid) {
        _exit(125);
      }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : options.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }

  RunResult result;
  if (options.inputKind == Channel::Pipe) {
    ::close(inputPipe[0]);
    // The program may end before it has read everything: ignore EPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t sent = 0;
    while (sent < options.input.size()) {
      const ssize_t put = ::write(inputPipe[1], options.input.data() + sent,
                                  options.input.size() - sent);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      sent += static_cast<std::size_t>(put);
    }
    ::close(inputPipe[1]);
  }
  if (options.outputKind == Channel::Pipe) {
    ::close(outputPipe[1]);
    result.output = readAll(outputPipe[0]);
    ::close(outputPipe[0]);
  } else if (options.outputKind == Channel::ClosedPipe) {
    ::close(outputPipe[1]);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
    if (result.exitStatus == 125)
      throw std::runtime_error("could not switch to an unprivileged user");
    if (result.exitStatus >= 126)
      throw std::runtime_error("could not start the program");
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (options.outputKind == Channel::RegularFile)
    result.output = readFile(outputPath);
  result.errors = readFile(errorPath);
  ::unlink(inputPath.c_str());
  ::unlink(outputPath.c_str());
  ::unlink(errorPath.c_str());
  return result;
}

RunningProgram::RunningProgram(const TempFolder& folder,
                               const std::vector<std::string>& arguments,
                               bool nonBlockingInput)
    : errorPath_(folder.path() + "/.stderr-running") {
  int in[2];
  int out[2];
  check(::pipe(in) == 0 && ::pipe(out) == 0, "pipe");
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    struct rlimit noCore {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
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
    std::vector<char*> argv{const_cast<char*>(KORVEN_BINARY)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(KORVEN_BINARY, argv.data());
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
  int status = 0;
  while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 &&
         errno == EINTR) {
  }
  process_ = -1;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = shown_;
  result.errors = readFile(errorPath_);
  return result;
}

}  // namespace korven::testing
