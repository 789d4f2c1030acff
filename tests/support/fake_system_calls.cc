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

int FakeSystemCalls::openFolder(const char* path) {
  if (onOpenFolder) {
    if (const auto result = onOpenFolder(path)) return *result;
  }
  return SystemCalls::openFolder(path);
}

int FakeSystemCalls::createIn(int folder, const char* name, bool ownerOnly) {
  if (onCreateIn) {
    if (const auto result = onCreateIn(folder, name, ownerOnly)) return *result;
  }
  return SystemCalls::createIn(folder, name, ownerOnly);
}

int FakeSystemCalls::keepFile(int fd) {
  if (onKeepFile) {
    if (const auto result = onKeepFile(fd)) return *result;
  }
  return SystemCalls::keepFile(fd);
}

int FakeSystemCalls::statIn(int folder, const char* name, FileStatus* status) {
  if (onStatIn) {
    if (const auto result = onStatIn(folder, name)) return *result;
  }
  return SystemCalls::statIn(folder, name, status);
}

int FakeSystemCalls::unlinkIn(int folder, const char* name) {
  if (onUnlinkIn) {
    if (const auto result = onUnlinkIn(folder, name)) return *result;
  }
  return SystemCalls::unlinkIn(folder, name);
}

int FakeSystemCalls::renameIn(int folder, const char* from, const char* to,
                              bool replace) {
  if (onRenameIn) {
    if (const auto result = onRenameIn(folder, from, to, replace))
      return *result;
  }
  return SystemCalls::renameIn(folder, from, to, replace);
}

int FakeSystemCalls::syncFolder(int folder) {
  if (onSyncFolder) {
    if (const auto result = onSyncFolder(folder)) return *result;
  }
  return SystemCalls::syncFolder(folder);
}

int FakeSystemCalls::mayReplaceIn(int folder, int fd) {
  if (onMayReplaceIn) {
    if (const auto result = onMayReplaceIn(folder, fd)) return *result;
  }
  return SystemCalls::mayReplaceIn(folder, fd);
}

int FakeSystemCalls::copyOwner(int from, int to) {
  if (onCopyOwner) {
    if (const auto result = onCopyOwner(from, to)) return *result;
  }
  return SystemCalls::copyOwner(from, to);
}

int FakeSystemCalls::copyAttributes(int from, int to) {
  if (onCopyAttributes) {
    if (const auto result = onCopyAttributes(from, to)) return *result;
  }
  return SystemCalls::copyAttributes(from, to);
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
