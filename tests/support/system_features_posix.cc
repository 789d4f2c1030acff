#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/system_features.h"

namespace korven::testing {

bool hasNamedPipes() { return true; }
bool hasLocalSockets() { return true; }
bool hasAdvisoryLocks() { return true; }
bool canGiveAFolderAsInput() { return true; }
bool canCloseStandardDescriptors() { return true; }
bool unhandledFaultsEndTheProgram() { return true; }

bool makeNamedPipe(const std::string& path) {
  return ::mkfifo(path.c_str(), 0666) == 0;
}

BoundSocket::BoundSocket(const std::string& path)
    : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bound_ =
      fd_ >= 0 && path.size() < sizeof address.sun_path &&
      ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

BoundSocket::~BoundSocket() {
  if (fd_ >= 0) ::close(fd_);
}

HeldLock::HeldLock(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

HeldLock::~HeldLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace korven::testing
