// korven's whole run with its system calls failed on request, for the
// end-to-end tests that fail each call of each kind in turn and end the run
// by a signal at each of its calls:
//
//   fault_probe [--log FILE] [--fail KIND K] [--signal N NUMBER]
//               [--pause-after-the-name FILE] [--pause-when-made]
//               [--folder-takes-no-file]
//
// --log: the kind of every call, a line each, in order, appended to FILE.
// --fail: the K-th call of KIND (a name of CALL_KINDS) fails, with EIO (a
//   write with ENOSPC).
// --signal: the N-th call of any kind raises the signal NUMBER instead.
// --pause-after-the-name: once the result has taken its name, the probe
//   makes FILE and waits until somebody removes it (at most 10 s), so that
//   a test can act on the name meanwhile.
// --folder-takes-no-file: no file can be made in the result's folder, as
//   where the user may write the old result but not the folder.
// --pause-when-made: once the run has made the file of its new result
//   (under a temporary name), the run waits a minute before it goes on, so
//   that a test can end it while that file is there.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/process.h"
#include "platform/system_calls.h"
#include "run/fatal_signal.h"
#include "run/run_driver.h"
#include "support/call_kinds.h"

namespace korven::testing {
namespace {

struct Orders {
  std::FILE* log = nullptr;
  std::string_view failedKind;
  int failedCall = 0;     // of that kind, from 1
  int signalledCall = 0;  // of any kind, from 1
  int signal = 0;
  const char* pauseMark = nullptr;
  bool folderTakesNoFile = false;
  bool pauseWhenMade = false;
};

// The calls of the program, each counted, logged, and failed or turned into
// a signal when the orders say so.
class FaultyCalls final : public SystemCalls {
 public:
  explicit FaultyCalls(const Orders& orders) : orders_(orders) {}

  int open(const char* path, OpenMode mode) override {
    if (refused(callKind("open"))) return -1;
    return SystemCalls::open(path, mode);
  }
  ssize_t read(int fd, void* bytes, std::size_t count) override {
    if (refused(callKind("read"))) return -1;
    return SystemCalls::read(fd, bytes, count);
  }
  ssize_t write(int fd, const void* bytes, std::size_t count) override {
    if (refused(callKind("write"))) return -1;
    return SystemCalls::write(fd, bytes, count);
  }
  int fstat(int fd, FileStatus* status) override {
    if (refused(callKind("stat"))) return -1;
    return SystemCalls::fstat(fd, status);
  }
  int stat(const char* path, FileStatus* status) override {
    if (refused(callKind("stat"))) return -1;
    return SystemCalls::stat(path, status);
  }
  int ftruncate(int fd, std::int64_t length) override {
    if (refused(callKind("truncate"))) return -1;
    return SystemCalls::ftruncate(fd, length);
  }
  int close(int fd) override {
    if (refused(callKind("close"))) {
      // A refused close releases the descriptor all the same, as on Linux.
      (void)SystemCalls::close(fd);
      errno = EIO;
      return -1;
    }
    return SystemCalls::close(fd);
  }
  std::int64_t seek(int fd, std::int64_t offset, int whence) override {
    if (refused(callKind("seek"))) return -1;
    return SystemCalls::seek(fd, offset, whence);
  }
  int linkTarget(const char* path, std::span<char> target) override {
    if (refused(callKind("readlink"))) return -1;
    return SystemCalls::linkTarget(path, target);
  }
  int openFolder(const char* path) override {
    if (refused(callKind("open"))) return -1;
    return SystemCalls::openFolder(path);
  }
  int createIn(int folder, const char* name, bool ownerOnly) override {
    if (refused(callKind("open"))) return -1;
    if (orders_.folderTakesNoFile) {
      errno = EACCES;
      return -1;
    }
    const int fd = SystemCalls::createIn(folder, name, ownerOnly);
    pauseIfMade(fd);
    return fd;
  }
  int keepFile(int fd) override {
    if (refused(callKind("rename"))) return -1;
    return SystemCalls::keepFile(fd);
  }
  int statIn(int folder, const char* name, FileStatus* status) override {
    if (refused(callKind("stat"))) return -1;
    return SystemCalls::statIn(folder, name, status);
  }
  int unlinkIn(int folder, const char* name) override {
    if (refused(callKind("unlink"))) return -1;
    return SystemCalls::unlinkIn(folder, name);
  }
  int renameIn(int folder, const char* from, const char* to,
               bool replace) override {
    if (refused(callKind("rename"))) return -1;
    const int renamed = SystemCalls::renameIn(folder, from, to, replace);
    if (renamed == 0) pauseAfterTheName();
    return renamed;
  }
  int syncFolder(int folder) override {
    if (refused(callKind("syncfolder"))) return -1;
    return SystemCalls::syncFolder(folder);
  }
  int mayReplaceIn(int folder, int fd) override {
    if (refused(callKind("stat"))) return -1;
    return SystemCalls::mayReplaceIn(folder, fd);
  }
  int copyOwner(int from, int to) override {
    if (refused(callKind("owner"))) return -1;
    return SystemCalls::copyOwner(from, to);
  }
  int copyAttributes(int from, int to) override {
    if (refused(callKind("attributes"))) return -1;
    return SystemCalls::copyAttributes(from, to);
  }
  int syncFile(int fd) override {
    if (refused(callKind("sync"))) return -1;
    return SystemCalls::syncFile(fd);
  }
  int setPermissions(int fd, std::uint32_t permissions) override {
    if (refused(callKind("permissions"))) return -1;
    return SystemCalls::setPermissions(fd, permissions);
  }
  int lockExclusive(int fd) override {
    if (refused(callKind("lock"))) return -1;
    return SystemCalls::lockExclusive(fd);
  }

 private:
  void pauseAfterTheName() const {
    if (orders_.pauseMark == nullptr) return;
    std::FILE* mark = std::fopen(orders_.pauseMark, "wb");
    if (mark == nullptr) return;
    std::fclose(mark);
    for (int waited = 0; waited < 10000; ++waited) {
      std::FILE* still = std::fopen(orders_.pauseMark, "rb");
      if (still == nullptr) return;
      std::fclose(still);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The pause of --pause-when-made, after the file `fd` was made.
  void pauseIfMade(int fd) const {
    if (orders_.pauseWhenMade && fd >= 0) {
      std::this_thread::sleep_for(std::chrono::minutes(1));
    }
  }

  // Counts and logs the call; true, with errno set, when it is to fail.
  // The signal, when this is its call, ends the process here.
  bool refused(CallKind kind) {
    const std::string_view name = nameOf(kind);
    const int ofKind = ++counts_[kind.index];
    ++calls_;
    if (orders_.log != nullptr) {
      std::fprintf(orders_.log, "%.*s\n", static_cast<int>(name.size()),
                   name.data());
    }
    if (calls_ == orders_.signalledCall) std::raise(orders_.signal);
    if (name != orders_.failedKind || ofKind != orders_.failedCall) {
      return false;
    }
    errno = kind == callKind("write") ? ENOSPC : EIO;
    return true;
  }

  Orders orders_;
  int counts_[CALL_KINDS.size()] = {};
  int calls_ = 0;
};

Orders ordersFrom(int argc, char** argv) {
  Orders orders;
  for (int at = 1; at < argc; ++at) {
    const std::string_view option = argv[at];
    const bool hasOne = at + 1 < argc;
    const bool hasTwo = at + 2 < argc;
    if (option == "--log" && hasOne) {
      orders.log = std::fopen(argv[++at], "ab");
      if (orders.log != nullptr) std::setvbuf(orders.log, nullptr, _IONBF, 0);
    } else if (option == "--fail" && hasTwo) {
      orders.failedKind = argv[++at];
      orders.failedCall = std::atoi(argv[++at]);
    } else if (option == "--signal" && hasTwo) {
      orders.signalledCall = std::atoi(argv[++at]);
      orders.signal = std::atoi(argv[++at]);
    } else if (option == "--folder-takes-no-file") {
      orders.folderTakesNoFile = true;
    } else if (option == "--pause-after-the-name" && hasOne) {
      orders.pauseMark = argv[++at];
    } else if (option == "--pause-when-made") {
      orders.pauseWhenMade = true;
    } else {
      std::fprintf(stderr, "fault_probe: what is %s?\n", argv[at]);
      std::exit(125);
    }
  }
  return orders;
}

}  // namespace
}  // namespace korven::testing

int main(int argc, char** argv) {
  static korven::testing::FaultyCalls calls(
      korven::testing::ordersFrom(argc, argv));
  korven::useSystemCalls(&calls);
  korven::startProcess();
  korven::installFatalSignalReport();
  korven::runProgram();
}
