// korven's whole run with its system calls failed on request, for the
// end-to-end tests that fail each call of each kind in turn and end the run
// by a signal at each of its calls:
//
//   fault_probe [--log FILE] [--fail KIND K] [--signal N NUMBER]
//               [--no-unnamed-files]
//
// --log: the kind of every call, a line each, in order, appended to FILE.
// --fail: the K-th call of KIND (a name of CALL_KINDS) fails, with EIO (a
//   write with ENOSPC).
// --signal: the N-th call of any kind raises the signal NUMBER instead.
// --no-unnamed-files: no file can be made without a name, as on systems
//   and file systems that have none.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
  bool unnamedFiles = true;
};

// The calls of the program, each counted, logged, and failed or turned into
// a signal when the orders say so.
class FaultyCalls final : public SystemCalls {
 public:
  explicit FaultyCalls(const Orders& orders) : orders_(orders) {}

  int open(const char* path, OpenMode mode) override {
    if (refused(CallKind::Open)) return -1;
    return SystemCalls::open(path, mode);
  }
  ssize_t read(int fd, void* bytes, std::size_t count) override {
    if (refused(CallKind::Read)) return -1;
    return SystemCalls::read(fd, bytes, count);
  }
  ssize_t write(int fd, const void* bytes, std::size_t count) override {
    if (refused(CallKind::Write)) return -1;
    return SystemCalls::write(fd, bytes, count);
  }
  int fstat(int fd, FileStatus* status) override {
    if (refused(CallKind::Stat)) return -1;
    return SystemCalls::fstat(fd, status);
  }
  int stat(const char* path, FileStatus* status) override {
    if (refused(CallKind::Stat)) return -1;
    return SystemCalls::stat(path, status);
  }
  int ftruncate(int fd, std::int64_t length) override {
    if (refused(CallKind::Truncate)) return -1;
    return SystemCalls::ftruncate(fd, length);
  }
  int close(int fd) override {
    if (refused(CallKind::Close)) {
      // A refused close releases the descriptor all the same, as on Linux.
      (void)SystemCalls::close(fd);
      errno = EIO;
      return -1;
    }
    return SystemCalls::close(fd);
  }
  int unlink(const char* path) override {
    if (refused(CallKind::Unlink)) return -1;
    return SystemCalls::unlink(path);
  }
  std::int64_t seek(int fd, std::int64_t offset, int whence) override {
    if (refused(CallKind::Seek)) return -1;
    return SystemCalls::seek(fd, offset, whence);
  }
  int linkTarget(const char* path, std::span<char> target) override {
    if (refused(CallKind::LinkTarget)) return -1;
    return SystemCalls::linkTarget(path, target);
  }
  int openUnnamed(const char* path) override {
    if (refused(CallKind::Open)) return -1;
    if (!orders_.unnamedFiles) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return SystemCalls::openUnnamed(path);
  }
  int nameFile(int fd, const char* path) override {
    if (refused(CallKind::Rename)) return -1;
    return SystemCalls::nameFile(fd, path);
  }
  int rename(const char* from, const char* to, bool replace) override {
    if (refused(CallKind::Rename)) return -1;
    return SystemCalls::rename(from, to, replace);
  }
  int syncFile(int fd) override {
    if (refused(CallKind::Sync)) return -1;
    return SystemCalls::syncFile(fd);
  }
  int setPermissions(int fd, std::uint32_t permissions) override {
    if (refused(CallKind::Permissions)) return -1;
    return SystemCalls::setPermissions(fd, permissions);
  }
  int lockExclusive(int fd) override {
    if (refused(CallKind::Lock)) return -1;
    return SystemCalls::lockExclusive(fd);
  }

 private:
  // Counts and logs the call; true, with errno set, when it is to fail.
  // The signal, when this is its call, ends the process here.
  bool refused(CallKind kind) {
    const std::string_view name = nameOf(kind);
    const int ofKind = ++counts_[static_cast<std::size_t>(kind)];
    ++calls_;
    if (orders_.log != nullptr) {
      std::fprintf(orders_.log, "%.*s\n", static_cast<int>(name.size()),
                   name.data());
    }
    if (calls_ == orders_.signalledCall) std::raise(orders_.signal);
    if (name != orders_.failedKind || ofKind != orders_.failedCall) {
      return false;
    }
    errno = kind == CallKind::Write ? ENOSPC : EIO;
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
    } else if (option == "--no-unnamed-files") {
      orders.unnamedFiles = false;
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
