// The tests' own system calls on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "support/test_system.h"

namespace korven::testing {

namespace {

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

int openForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int createEmpty(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

int openOrCreate(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

void closeDescriptor(int fd) { ::close(fd); }

bool unkeptFilesGoAtClose() { return false; }

bool canHoldSignals() { return true; }

bool signalsAreHeld() {
  sigset_t held;
  sigemptyset(&held);
  sigprocmask(SIG_BLOCK, nullptr, &held);
  return sigismember(&held, SIGTERM) == 1;
}

int duplicateDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

ssize_t writeDescriptor(int fd, const void* bytes, std::size_t count) {
  return ::write(fd, bytes, count);
}

bool isInheritable(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0; }

bool isOnNullDevice(int fd) {
  struct stat open;
  struct stat null;
  return ::fstat(fd, &open) == 0 && ::stat("/dev/null", &null) == 0 &&
         open.st_rdev == null.st_rdev;
}

FileIdentity identityOfDescriptor(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 ? identityOf(status) : FileIdentity{};
}

FileIdentity identityOfPath(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? identityOf(status)
                                            : FileIdentity{};
}

// Lists the descriptors in /proc/self/fd, or /dev/fd where there is no
// /proc.
int descriptorOf(FileIdentity file) {
  const char* listing =
      std::filesystem::exists("/proc/self/fd") ? "/proc/self/fd" : "/dev/fd";
  for (const auto& entry : std::filesystem::directory_iterator(listing)) {
    const int fd = std::stoi(entry.path().filename().string());
    if (identityOfDescriptor(fd) == file) return fd;
  }
  return -1;
}

int fileModeOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

bool makeHardLink(const std::string& file, const std::string& link) {
  return ::link(file.c_str(), link.c_str()) == 0;
}

bool makeSymbolicLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

OpenPipe::OpenPipe() {
  int ends[2];
  if (::pipe(ends) != 0) return;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  ::fcntl(readEnd_, F_SETFD, FD_CLOEXEC);
  ::fcntl(writeEnd_, F_SETFD, FD_CLOEXEC);
}

OpenPipe::~OpenPipe() {
  closeWriter();
  if (readEnd_ >= 0) ::close(readEnd_);
}

bool OpenPipe::write(const std::string& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        ::write(writeEnd_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

std::string OpenPipe::drain() const {
  const int flags = ::fcntl(readEnd_, F_GETFL);
  ::fcntl(readEnd_, F_SETFL, flags | O_NONBLOCK);
  std::string bytes;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(readEnd_, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::fcntl(readEnd_, F_SETFL, flags);
  return bytes;
}

void OpenPipe::closeWriter() {
  if (writeEnd_ >= 0) ::close(writeEnd_);
  writeEnd_ = -1;
}

void redirectStream(int stream, int fd) { ::dup2(fd, stream); }

void setEnvironment(const char* name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
}

}  // namespace korven::testing
