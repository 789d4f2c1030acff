// The tests' own system calls on Windows, on the runtime's descriptors and
// the handles behind them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "support/test_system.h"
#include "support/windows_helpers.h"

namespace korven::testing {

namespace {

// The runtime numbers its descriptors below this.
constexpr int MOST_DESCRIPTORS = 2048;

// A pipe holds this much that nobody has read yet.
constexpr unsigned PIPE_ROOM = 1U << 20;

HANDLE handleOf(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return handle < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

// `handle` as a descriptor in binary mode, which owns it from now on.
int descriptorFor(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return -1;
  }
  _setmode(fd, _O_BINARY);
  return fd;
}

// Others may read, write, rename and remove the file meanwhile, as the
// POSIX tests' openings let them.
constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int openDescriptor(const std::string& path, DWORD access, DWORD disposition,
                   int flags) {
  return descriptorFor(
      CreateFileW(wide(path).c_str(), access, SHARE_ALL, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL, nullptr),
      flags);
}

FileIdentity identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(handle, &info) == 0) {
    return {};
  }
  const std::uint64_t index =
      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if (index == 0) return {};
  return {info.dwVolumeSerialNumber, index};
}

// What NtQueryVolumeInformationFile tells of a device.
struct DeviceInformation {
  ULONG deviceType;
  ULONG characteristics;
};
constexpr int FILE_FS_DEVICE_INFORMATION = 4;
constexpr ULONG DEVICE_TYPE_NULL = 0x15;

struct IoStatus {
  LONG_PTR status;
  ULONG_PTR information;
};

using QueryVolume = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);

}  // namespace

int openForReading(const std::string& path) {
  return openDescriptor(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
}

int createEmpty(const std::string& path) {
  return openDescriptor(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0);
}

int openOrCreate(const std::string& path) {
  return openDescriptor(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0);
}

void closeDescriptor(int fd) { _close(fd); }

int duplicateDescriptor(int fd) {
  const int copy = _dup(fd);
  if (copy >= 0) {
    SetHandleInformation(handleOf(copy), HANDLE_FLAG_INHERIT, 0);
  }
  return copy;
}

bool unkeptFilesGoAtClose() { return true; }

bool canHoldSignals() { return false; }

bool signalsAreHeld() { return false; }

ssize_t writeDescriptor(int fd, const void* bytes, std::size_t count) {
  return _write(fd, bytes, static_cast<unsigned>(count));
}

bool isInheritable(int fd) {
  DWORD flags = 0;
  return GetHandleInformation(handleOf(fd), &flags) != 0 &&
         (flags & HANDLE_FLAG_INHERIT) != 0;
}

bool isOnNullDevice(int fd) {
  const HANDLE handle = handleOf(fd);
  const auto query =
      reinterpret_cast<QueryVolume>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
  if (handle == INVALID_HANDLE_VALUE || query == nullptr) return false;
  IoStatus io{};
  DeviceInformation device{};
  return query(handle, &io, &device, sizeof device,
               FILE_FS_DEVICE_INFORMATION) >= 0 &&
         device.deviceType == DEVICE_TYPE_NULL;
}

FileIdentity identityOfDescriptor(int fd) {
  return identityOfHandle(handleOf(fd));
}

FileIdentity identityOfPath(const std::string& path) {
  const HANDLE handle =
      CreateFileW(wide(path).c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = identityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

int descriptorOf(FileIdentity file) {
  for (int fd = 0; fd < MOST_DESCRIPTORS; ++fd) {
    if (identityOfDescriptor(fd) == file) return fd;
  }
  return -1;
}

int fileModeOf(const std::string&) {
  throw std::runtime_error("no permission bits on Windows");
}

bool makeHardLink(const std::string& file, const std::string& link) {
  return CreateHardLinkW(wide(link).c_str(), wide(file).c_str(), nullptr) != 0;
}

bool makeSymbolicLink(const std::string&, const std::string&) {
  throw std::runtime_error("no symbolic links without privilege on Windows");
}

OpenPipe::OpenPipe() {
  int ends[2];
  if (_pipe(ends, PIPE_ROOM, _O_BINARY | _O_NOINHERIT) != 0) return;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
}

OpenPipe::~OpenPipe() {
  closeWriter();
  if (readEnd_ >= 0) _close(readEnd_);
}

bool OpenPipe::write(const std::string& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int written = _write(writeEnd_, bytes.data() + done,
                               static_cast<unsigned>(bytes.size() - done));
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

std::string OpenPipe::drain() const {
  std::string bytes;
  for (;;) {
    DWORD waiting = 0;
    if (PeekNamedPipe(handleOf(readEnd_), nullptr, 0, nullptr, &waiting,
                      nullptr) == 0 ||
        waiting == 0) {
      return bytes;
    }
    std::string chunk(waiting, '\0');
    const int got = _read(readEnd_, chunk.data(), waiting);
    if (got <= 0) return bytes;
    bytes.append(chunk, 0, static_cast<std::size_t>(got));
  }
}

void OpenPipe::closeWriter() {
  if (writeEnd_ >= 0) _close(writeEnd_);
  writeEnd_ = -1;
}

void redirectStream(int stream, int fd) { _dup2(fd, stream); }

void setEnvironment(const char* name, const std::string& value) {
  // An empty value removes the variable.
  _putenv_s(name, value.c_str());
}

}  // namespace korven::testing
