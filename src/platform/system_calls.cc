// The part of the system-call layer that is the same on every system.
#include "platform/system_calls.h"
#include "platform/process.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace korven {

namespace {
SystemCalls realCalls;
SystemCalls* callsInUse = &realCalls;
}  // namespace

SystemCalls& systemCalls() { return *callsInUse; }

void useSystemCalls(SystemCalls* calls) {
  callsInUse = calls != nullptr ? calls : &realCalls;
}

ErrorKind kindOfError(int error) {
  // These pairs are one number on some systems and two on others.
  if (error == EAGAIN || error == EWOULDBLOCK) return ErrorKind::WouldBlock;
  if (error == EOPNOTSUPP || error == ENOTSUP) return ErrorKind::Unsupported;
  switch (error) {
    case EACCES:
    case EPERM:
      return ErrorKind::NoPermission;
    case EROFS:
      return ErrorKind::ReadOnlyFileSystem;
    case ENOENT:
      return ErrorKind::NotFound;
    case EEXIST:
      return ErrorKind::Exists;
    case EINTR:
      return ErrorKind::Interrupted;
    default:
      return ErrorKind::Other;
  }
}

int writeFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = systemCalls().write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (kindOfError(errno) == ErrorKind::Interrupted) continue;
      return errno;
    }
    if (written == 0) return EIO;  // no progress: give up rather than spin
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool temporaryNameBeside(std::string_view fileName, unsigned serial,
                         std::span<char> name) {
  std::array<char, 24> pid;
  std::array<char, 12> number;
  const auto pidEnd =
      std::to_chars(pid.data(), pid.data() + pid.size(), processId()).ptr;
  const auto numberEnd =
      std::to_chars(number.data(), number.data() + number.size(), serial).ptr;
  const std::string_view parts[] = {
      ".",
      fileName,
      ".korven-",
      {pid.data(), static_cast<std::size_t>(pidEnd - pid.data())},
      "-",
      {number.data(), static_cast<std::size_t>(numberEnd - number.data())},
      ".tmp"};
  std::size_t length = 0;
  for (const std::string_view part : parts) {
    if (length + part.size() >= name.size()) return false;
    std::memcpy(name.data() + length, part.data(), part.size());
    length += part.size();
  }
  name[length] = '\0';
  return true;
}

}  // namespace korven
