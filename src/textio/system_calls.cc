#include "textio/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace korven {

int SystemCalls::open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t SystemCalls::read(int fd, void* bytes, size_t count) {
  return ::read(fd, bytes, count);
}
ssize_t SystemCalls::write(int fd, const void* bytes, size_t count) {
  return ::write(fd, bytes, count);
}
int SystemCalls::fstat(int fd, struct stat* status) {
  return ::fstat(fd, status);
}
int SystemCalls::stat(const char* path, struct stat* status) {
  return ::stat(path, status);
}
int SystemCalls::ftruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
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
  const int got = ::poll(&ready, 1, -1);
  return got < 0 ? -1 : 0;
}
int SystemCalls::checkDescriptor(int fd) {
  return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0;
}
int SystemCalls::isTerminal(int fd) { return ::isatty(fd); }

namespace {
SystemCalls realCalls;
SystemCalls* callsInUse = &realCalls;
}  // namespace

SystemCalls& systemCalls() { return *callsInUse; }

void useSystemCalls(SystemCalls* calls) {
  callsInUse = calls != nullptr ? calls : &realCalls;
}

int writeFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = systemCalls().write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;  // no progress: give up rather than spin
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void writeRaw(int fd, const char* text, unsigned long length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<unsigned long>(written);
  }
}

std::string_view describeError(int error) { return std::strerror(error); }

}  // namespace korven
