// System calls that fail on request, for the failure paths of the text I/O
// layer. Everything not asked to fail goes to the real system.
#pragma once

#include <functional>
#include <optional>

#include "platform/system_calls.h"

namespace korven::testing {

class FakeSystemCalls : public SystemCalls {
 public:
  // Each hook, when set, decides the call: it returns the result to give, or
  // nothing to let the real call run. A failing hook sets errno itself.
  std::function<std::optional<int>(const char* path, OpenMode mode)> onOpen;
  std::function<std::optional<ssize_t>(int fd, std::size_t count)> onRead;
  std::function<std::optional<ssize_t>(int fd, const void* bytes,
                                       std::size_t count)>
      onWrite;
  std::function<std::optional<int>(int fd)> onFstat;
  std::function<std::optional<int>(const char* path)> onStat;
  std::function<std::optional<int>(int fd, std::int64_t length)> onFtruncate;
  std::function<std::optional<int>(int fd)> onClose;
  std::function<std::optional<std::int64_t>(int fd, std::int64_t offset,
                                            int whence)>
      onSeek;
  std::function<std::optional<int>(const char* path)> onLinkTarget;
  std::function<std::optional<int>(const char* path)> onOpenFolder;
  std::function<std::optional<int>(int folder, const char* name,
                                   bool ownerOnly)>
      onCreateIn;
  std::function<std::optional<int>(int fd)> onKeepFile;
  std::function<std::optional<int>(int folder, const char* name)> onStatIn;
  std::function<std::optional<int>(int folder, const char* name)> onUnlinkIn;
  std::function<std::optional<int>(int folder, const char* from, const char* to,
                                   bool replace)>
      onRenameIn;
  std::function<std::optional<int>(int folder)> onSyncFolder;
  std::function<std::optional<int>(int folder, int fd)> onMayReplaceIn;
  std::function<std::optional<int>(int from, int to)> onCopyOwner;
  std::function<std::optional<int>(int from, int to)> onCopyAttributes;
  std::function<std::optional<int>(int fd)> onSyncFile;
  std::function<std::optional<int>(int fd, std::uint32_t permissions)>
      onSetPermissions;
  std::function<std::optional<int>(int fd)> onLockExclusive;
  std::function<std::optional<int>(int fd)> onWaitForInput;
  std::function<std::optional<int>(int fd)> onCheckDescriptor;
  std::function<std::optional<int>(int fd)> onIsTerminal;
  std::function<std::optional<int>()> onConsoleClosesAtExit;

  int open(const char* path, OpenMode mode) override;
  ssize_t read(int fd, void* bytes, std::size_t count) override;
  ssize_t write(int fd, const void* bytes, std::size_t count) override;
  int fstat(int fd, FileStatus* status) override;
  int stat(const char* path, FileStatus* status) override;
  int ftruncate(int fd, std::int64_t length) override;
  int close(int fd) override;
  std::int64_t seek(int fd, std::int64_t offset, int whence) override;
  int linkTarget(const char* path, std::span<char> target) override;
  int openFolder(const char* path) override;
  int createIn(int folder, const char* name, bool ownerOnly) override;
  int keepFile(int fd) override;
  int statIn(int folder, const char* name, FileStatus* status) override;
  int unlinkIn(int folder, const char* name) override;
  int renameIn(int folder, const char* from, const char* to,
               bool replace) override;
  int syncFolder(int folder) override;
  int mayReplaceIn(int folder, int fd) override;
  int copyOwner(int from, int to) override;
  int copyAttributes(int from, int to) override;
  int syncFile(int fd) override;
  int setPermissions(int fd, std::uint32_t permissions) override;
  int lockExclusive(int fd) override;
  int waitForInput(int fd) override;
  int checkDescriptor(int fd) override;
  int isTerminal(int fd) override;
  int consoleClosesAtExit() override;
};

// Puts a FakeSystemCalls in place for the life of the object.
class ScopedFakeSystemCalls {
 public:
  ScopedFakeSystemCalls() { useSystemCalls(&calls); }
  ~ScopedFakeSystemCalls() { useSystemCalls(nullptr); }
  FakeSystemCalls calls;
};

}  // namespace korven::testing
