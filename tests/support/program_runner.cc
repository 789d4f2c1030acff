#include "support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korven::testing {

namespace {

constexpr uid_t NOBODY = 65534;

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

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = "/tmp/korven-test-XXXXXX";
  check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
  check(::chmod(path_.c_str(), 0777) == 0, "chmod");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& name,
                       const std::string& bytes) const {
  std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  check(static_cast<bool>(out), "write test file");
}

std::string TempFolder::read(const std::string& name) const {
  return readFile(pathOf(name));
}

bool TempFolder::exists(const std::string& name) const {
  struct stat status;
  return ::lstat(pathOf(name).c_str(), &status) == 0;
}

bool runningAsRoot() { return ::geteuid() == 0; }

std::string copyProgramInto(const TempFolder& folder) {
  const std::string copy = folder.pathOf(".korven-under-test");
  if (!folder.exists(".korven-under-test")) {
    std::filesystem::copy_file(KORVEN_BINARY, copy);
    check(::chmod(copy.c_str(), 0755) == 0, "chmod program");
  }
  return copy;
}

RunResult runProgram(const TempFolder& folder, const RunOptions& options) {
  const std::string program = options.asUnprivilegedUser
                                  ? copyProgramInto(folder)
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
      // A failed switch must fail the test, never run it as root.
      if (::setgroups(0, nullptr) != 0 ||
          ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
          ::setresuid(NOBODY, NOBODY, NOBODY) != 0 || ::geteuid() != NOBODY) {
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
  pid_ = ::fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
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
  input_ = in[1];
  outputFd_ = out[0];
  ::signal(SIGPIPE, SIG_IGN);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) ::close(input_);
  if (outputFd_ >= 0) ::close(outputFd_);
}

bool RunningProgram::readUntil(const std::string& text, int timeoutMs) {
  while (output_.find(text) == std::string::npos) {
    struct pollfd ready {
      outputFd_, POLLIN, 0
    };
    const int got = ::poll(&ready, 1, timeoutMs);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(outputFd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

void RunningProgram::type(const std::string& bytes) {
  check(::write(input_, bytes.data(), bytes.size()) ==
            static_cast<ssize_t>(bytes.size()),
        "type");
}

void RunningProgram::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void RunningProgram::sendSignal(int signal) { ::kill(pid_, signal); }

RunResult RunningProgram::wait() {
  closeInput();
  output_ += readAll(outputFd_);
  RunResult result;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = output_;
  result.errors = readFile(errorPath_);
  return result;
}

}  // namespace korven::testing
