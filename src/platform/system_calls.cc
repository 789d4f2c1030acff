// The part of the system-call layer that is the same on every system.
#include "platform/system_calls.h"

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

bool temporaryNameBeside(std::string_view path, unsigned serial,
                         std::span<char> name) {
  const std::size_t start = fileNameStart(path);
  std::array<char, 24> pid;
  std::array<char, 12> number;
  const auto pidEnd =
      std::to_chars(pid.data(), pid.data() + pid.size(), processId()).ptr;
  const auto numberEnd =
      std::to_chars(number.data(), number.data() + number.size(), serial).ptr;
  const std::string_view parts[] = {
      path.substr(0, start),
      ".",
      path.substr(start),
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

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t putUtf8(char32_t scalar, std::span<char> out) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (scalar < 0x80) {
    out[0] = byte(scalar);
    return 1;
  }
  if (scalar < 0x800) {
    out[0] = byte(0xC0 | (scalar >> 6));
    out[1] = byte(0x80 | (scalar & 0x3F));
    return 2;
  }
  if (scalar < 0x10000) {
    out[0] = byte(0xE0 | (scalar >> 12));
    out[1] = byte(0x80 | ((scalar >> 6) & 0x3F));
    out[2] = byte(0x80 | (scalar & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (scalar >> 18));
  out[1] = byte(0x80 | ((scalar >> 12) & 0x3F));
  out[2] = byte(0x80 | ((scalar >> 6) & 0x3F));
  out[3] = byte(0x80 | (scalar & 0x3F));
  return 4;
}

std::size_t Utf16ToUtf8::convert(std::span<const char16_t> units,
                                 std::span<char> out) {
  std::size_t written = 0;
  for (const char16_t unit : units) {
    const char16_t high = heldHighSurrogate_;
    heldHighSurrogate_ = 0;
    if (high != 0 && isLowSurrogate(unit)) {
      const char32_t code =
          0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00);
      written += putUtf8(code, out.subspan(written));
      continue;
    }
    if (high != 0)
      written += putUtf8(REPLACEMENT_CHARACTER, out.subspan(written));
    if (isHighSurrogate(unit)) {
      heldHighSurrogate_ = unit;
    } else if (isLowSurrogate(unit)) {
      written += putUtf8(REPLACEMENT_CHARACTER, out.subspan(written));
    } else {
      written += putUtf8(unit, out.subspan(written));
    }
  }
  return written;
}

}  // namespace korven
