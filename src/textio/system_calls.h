// The operating-system calls of the text I/O layer, behind one small
// interface so that tests can make any of them fail. The program itself only
// ever uses the real implementation.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

namespace korven {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  // Each call behaves as its POSIX namesake: -1 and errno on failure.
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* bytes, size_t count);
  virtual ssize_t write(int fd, const void* bytes, size_t count);
  virtual int fstat(int fd, struct stat* status);
  virtual int stat(const char* path, struct stat* status);
  virtual int ftruncate(int fd, off_t length);
  virtual int close(int fd);
  virtual int unlink(const char* path);
  // Takes an advisory exclusive lock on the open file without waiting:
  // EWOULDBLOCK when another process holds one.
  virtual int lockExclusive(int fd);
  // Waits until `fd` has input (or its end) to read.
  virtual int waitForInput(int fd);
  // 0 when `fd` is an open descriptor; -1 and EBADF when it is not.
  virtual int checkDescriptor(int fd);
  // 1 when `fd` is a terminal, else 0.
  virtual int isTerminal(int fd);
};

// Which file a path or a descriptor reaches: the same device and serial
// number are the same file, whatever links led to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t serial = 0;
  bool known = false;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identityOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, true};
}

// The calls in use; the real ones unless a test has put others in place.
SystemCalls& systemCalls();

// Puts `calls` in place of the calls in use, or the real ones back when
// `calls` is null. For tests.
void useSystemCalls(SystemCalls* calls);

// Writes all of `bytes` to `fd`, repeating the write after a partial write or
// an interruption by a signal. Returns 0, or the errno of the write that
// failed.
int writeFully(int fd, std::string_view bytes);

// Writes `text` to `fd` with write(2) itself, repeating after a partial
// write or an interruption, and ignoring failures; for the failure and
// fatal-signal reports. It bypasses the seam because the signal handler may
// call only async-signal-safe functions, and a report must reach standard
// error whatever calls a test has put in place.
void writeRaw(int fd, const char* text, unsigned long length);

// The system's description of an error number.
std::string_view describeError(int error);

}  // namespace korven
