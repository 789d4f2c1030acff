#include "support/fake_system_calls.h"

namespace korven::testing {

int FakeSystemCalls::open(const char* path, OpenMode mode) {
  if (onOpen) {
    if (const auto result = onOpen(path, mode)) return *result;
  }
  return SystemCalls::open(path, mode);
}

ssize_t FakeSystemCalls::read(int fd, void* bytes, std::size_t count) {
  if (onRead) {
    if (const auto result = onRead(fd, count)) return *result;
  }
  return SystemCalls::read(fd, bytes, count);
}

ssize_t FakeSystemCalls::write(int fd, const void* bytes, std::size_t count) {
  if (onWrite) {
    if (const auto result = onWrite(fd, bytes, count)) return *result;
  }
  return SystemCalls::write(fd, bytes, count);
}

int FakeSystemCalls::fstat(int fd, FileStatus* status) {
  if (onFstat) {
    if (const auto result = onFstat(fd)) return *result;
  }
  return SystemCalls::fstat(fd, status);
}

int FakeSystemCalls::stat(const char* path, FileStatus* status) {
  if (onStat) {
    if (const auto result = onStat(path)) return *result;
  }
  return SystemCalls::stat(path, status);
}

int FakeSystemCalls::ftruncate(int fd, std::int64_t length) {
  if (onFtruncate) {
    if (const auto result = onFtruncate(fd, length)) return *result;
  }
  return SystemCalls::ftruncate(fd, length);
}

int FakeSystemCalls::close(int fd) {
  if (onClose) {
    if (const auto result = onClose(fd)) return *result;
  }
  return SystemCalls::close(fd);
}

int FakeSystemCalls::unlink(const char* path) {
  if (onUnlink) {
    if (const auto result = onUnlink(path)) return *result;
  }
  return SystemCalls::unlink(path);
}

std::int64_t FakeSystemCalls::seek(int fd, std::int64_t offset, int whence) {
  if (onSeek) {
    if (const auto result = onSeek(fd, offset, whence)) return *result;
  }
  return SystemCalls::seek(fd, offset, whence);
}

int FakeSystemCalls::linkTarget(const char* path, std::span<char> target) {
  if (onLinkTarget) {
    if (const auto result = onLinkTarget(path)) return *result;
  }
  return SystemCalls::linkTarget(path, target);
}

int FakeSystemCalls::openUnnamed(const char* path) {
  if (onOpenUnnamed) {
    if (const auto result = onOpenUnnamed(path)) return *result;
  }
  return SystemCalls::openUnnamed(path);
}

int FakeSystemCalls::nameFile(int fd, const char* path) {
  if (onNameFile) {
    if (const auto result = onNameFile(fd, path)) return *result;
  }
  return SystemCalls::nameFile(fd, path);
}

int FakeSystemCalls::rename(const char* from, const char* to, bool replace) {
  if (onRename) {
    if (const auto result = onRename(from, to, replace)) return *result;
  }
  return SystemCalls::rename(from, to, replace);
}

int FakeSystemCalls::syncFile(int fd) {
  if (onSyncFile) {
    if (const auto result = onSyncFile(fd)) return *result;
  }
  return SystemCalls::syncFile(fd);
}

int FakeSystemCalls::setPermissions(int fd, std::uint32_t permissions) {
  if (onSetPermissions) {
    if (const auto result = onSetPermissions(fd, permissions)) return *result;
  }
  return SystemCalls::setPermissions(fd, permissions);
}

int FakeSystemCalls::lockExclusive(int fd) {
  if (onLockExclusive) {
    if (const auto result = onLockExclusive(fd)) return *result;
  }
  return SystemCalls::lockExclusive(fd);
}

int FakeSystemCalls::waitForInput(int fd) {
  if (onWaitForInput) {
    if (const auto result = onWaitForInput(fd)) return *result;
  }
  return SystemCalls::waitForInput(fd);
}

int FakeSystemCalls::checkDescriptor(int fd) {
  if (onCheckDescriptor) {
    if (const auto result = onCheckDescriptor(fd)) return *result;
  }
  return SystemCalls::checkDescriptor(fd);
}

int FakeSystemCalls::isTerminal(int fd) {
  if (onIsTerminal) {
    if (const auto result = onIsTerminal(fd)) return *result;
  }
  return SystemCalls::isTerminal(fd);
}

int FakeSystemCalls::consoleClosesAtExit() {
  if (onConsoleClosesAtExit) {
    if (const auto result = onConsoleClosesAtExit()) return *result;
  }
  return SystemCalls::consoleClosesAtExit();
}

}  // namespace korven::testing
