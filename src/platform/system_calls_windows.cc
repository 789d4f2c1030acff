// The system-call layer on Windows. Files and standard input, output and
// error are in binary mode, so every byte passes exactly as on POSIX
// systems; only a console is treated as text: its output code page is UTF-8
// for the run, and what is typed into it is read as UTF-16 and given to the
// program as UTF-8.
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/process.h"
#include "platform/system_calls.h"
#include "platform/unicode_text.h"

namespace korven {

const char* const NULL_DEVICE = "NUL";
const bool UNMARKED_TEXT_READS_AS_CODE_PAGE = true;
const bool FILE_NAMES_IGNORE_ASCII_CASE = true;
const bool TERMINALS_PASTE_SHELL_WORDS = false;

namespace {

// Room for the longest path Windows has, in UTF-16 code units.
constexpr std::size_t MAX_WIDE_PATH = 32768;
using WidePath = std::array<wchar_t, MAX_WIDE_PATH>;

// Paths of this length or more are taken in their long form (below): the
// plain form of a folder's path must leave room for a file name of 8.3.
constexpr DWORD LONG_PATH = MAX_PATH - 12;

// The name's UTF-8 bytes as UTF-16. Bytes that are not UTF-8 (a name from a
// file written in the system's code page) are taken in that code page.
bool toUtf16(const char* path, WidePath& wide) {
  const int size = static_cast<int>(wide.size());
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(),
                          size) > 0) {
    return true;
  }
  return MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), size) > 0;
}

// Puts the name as Windows opens it into `wide`; false when it cannot be
// converted. A name whose full path is too long for the plain form is given
// as "\\?\" and its full path (a network path as "\\?\UNC\" and the path
// after its two backslashes), which Windows takes up to its longest path;
// the full path is made first, because that form is taken as it stands,
// without "." or ".." or "/" resolved.
bool widenInto(const char* path, WidePath& wide) {
  // One thread, and no report ever opens a file.
  static WidePath full;
  if (!toUtf16(path, wide)) return false;
  const DWORD length = GetFullPathNameW(
      wide.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length < LONG_PATH || length >= full.size()) return true;
  const std::wstring_view fullPath(full.data(), length);
  if (fullPath.starts_with(L"\\\\?\\") || fullPath.starts_with(L"\\\\.\\")) {
    return true;  // a long or device form already
  }
  const bool network = fullPath.starts_with(L"\\\\");
  const std::wstring_view prefix = network ? L"\\\\?\\UNC" : L"\\\\?\\";
  const std::wstring_view rest = network ? fullPath.substr(1) : fullPath;
  if (prefix.size() + rest.size() >= wide.size()) return false;
  std::copy(prefix.begin(), prefix.end(), wide.begin());
  std::copy(rest.begin(), rest.end(), wide.begin() + prefix.size());
  wide[prefix.size() + rest.size()] = L'\0';
  return true;
}

// The same in storage of its own, which the next call reuses; null when the
// name cannot be converted.
const wchar_t* widen(const char* path) {
  static WidePath wide;
  return widenInto(path, wide) ? wide.data() : nullptr;
}

struct OpenParameters {
  DWORD access;
  DWORD disposition;
  int descriptorFlags;
};

OpenParameters openParameters(OpenMode mode) {
  constexpr DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;
  switch (mode) {
    case OpenMode::Read:
      return {GENERIC_READ, OPEN_EXISTING, _O_RDONLY};
    case OpenMode::ReadWrite:
      return {READ_WRITE, OPEN_EXISTING, 0};
    case OpenMode::Write:
      return {GENERIC_WRITE, OPEN_EXISTING, 0};
    case OpenMode::ReadWriteCreate:
      return {READ_WRITE, OPEN_ALWAYS, 0};
  }
  return {GENERIC_READ, OPEN_EXISTING, _O_RDONLY};
}

// The handle behind a descriptor; INVALID_HANDLE_VALUE for a descriptor
// that is not open or has no handle (a program started without one).
HANDLE handleOf(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle < 0) return INVALID_HANDLE_VALUE;
  // The runtime gives a descriptor's handle as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(handle);
}

// The last Windows error that became EBUSY, for its description.
DWORD lastInUseError = ERROR_SHARING_VIOLATION;

void setErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    // Another program holds the file open without sharing it, as a
    // spreadsheet does with the file it shows: no lack of permission.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      lastInUseError = error;
      errno = EBUSY;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_INVALID_HANDLE:
      errno = EBADF;
      break;
    default:
      errno = EIO;
      break;
  }
}

void setErrnoFromLastError() { setErrnoFrom(GetLastError()); }

// Kind, size and identity of an open handle: the volume serial number and
// the file index, which two names of one file share.
bool statusOfHandle(HANDLE handle, FileStatus& status) {
  status = {};
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      status.kind = FileKind::Pipe;
      return true;
    default:
      return true;  // a console, the NUL device
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) {
    setErrnoFromLastError();
    return false;
  }
  const bool directory =
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.kind = directory ? FileKind::Directory : FileKind::Regular;
  status.permissions = info.dwFileAttributes;
  status.size = static_cast<std::int64_t>(
      (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  const std::uint64_t index =
      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  // A file system that numbers no file gives every file index 0: that
  // tells nothing, so the file is the same as no other.
  if (index != 0) status.identity = {info.dwVolumeSerialNumber, index};
  return true;
}

// Windows takes these names, with any extension, for its devices, in any
// folder: a data file of that name would be read from a serial port or
// block for good, a result would go to a printer or nowhere. The device NUL
// under its own name is as harmless as /dev/null.
bool namesADevice(std::string_view path) {
  std::string_view name = path.substr(fileNameStart(path));
  const std::size_t dot = name.find('.');
  const bool hasExtension = dot != std::string_view::npos;
  std::string_view stem = name.substr(0, dot);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const auto is = [stem](std::string_view device) {
    return stem.size() == device.size() &&
           std::equal(stem.begin(), stem.end(), device.begin(),
                      [](char a, char b) {
                        return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
                      });
  };
  if (is("NUL")) return hasExtension;
  if (is("CON") || is("PRN") || is("AUX")) return true;
  for (const char digit : std::string_view("123456789")) {
    const char com[] = {'C', 'O', 'M', digit, '\0'};
    const char lpt[] = {'L', 'P', 'T', digit, '\0'};
    if (is(com) || is(lpt)) return true;
  }
  return false;
}

// The errno that stands for a device name in a path; described below.
constexpr int DEVICE_NAME = 0x4B44;

// The name of a file to open or make, widened; null with errno set for a
// device's name or a name that cannot be converted.
const wchar_t* fileNameToOpen(const char* path) {
  if (namesADevice(path)) {
    errno = DEVICE_NAME;
    return nullptr;
  }
  const wchar_t* wide = widen(path);
  if (wide == nullptr) errno = ENOENT;
  return wide;
}

// --- Console input ---------------------------------------------------------

constexpr char16_t CONTROL_Z = 0x1A;

constexpr std::size_t CONSOLE_READ_UNITS = 1024;

// What was typed into the console and not yet taken, as UTF-8.
struct ConsoleInput {
  bool isConsole = false;
  HANDLE handle = INVALID_HANDLE_VALUE;
  Utf16ToUtf8 decoder;
  std::array<char, Utf16ToUtf8::maxBytesFor(CONSOLE_READ_UNITS)> pending;
  std::size_t start = 0;
  std::size_t end = 0;
};

ConsoleInput consoleInput;

bool isConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Whether a console read that gave nothing was ended by Ctrl+C or
// Ctrl+Break: Windows ends a pending read so, with no characters, while the
// control handler ends the process on a thread of its own. No key was read,
// so it is neither the end of input nor a failure.
bool endedByControlKey(BOOL read, DWORD got) {
  return read != 0 ? got == 0 : GetLastError() == ERROR_OPERATION_ABORTED;
}

// Reads what the user typed as UTF-16 and hands it on as UTF-8. A line that
// begins with Ctrl+Z is the end of console input, as Ctrl+D is on POSIX
// terminals.
ssize_t readConsole(void* bytes, std::size_t count) {
  ConsoleInput& input = consoleInput;
  while (input.start == input.end) {
    std::array<char16_t, CONSOLE_READ_UNITS> units;
    DWORD got = 0;
    const BOOL read =
        ReadConsoleW(input.handle, units.data(),
                     static_cast<DWORD>(units.size()), &got, nullptr);
    if (endedByControlKey(read, got)) continue;
    if (read == 0) {
      setErrnoFromLastError();
      return -1;
    }
    if (units[0] == CONTROL_Z) return 0;
    input.start = 0;
    input.end = input.decoder.convert({units.data(), got}, input.pending);
  }
  const std::size_t taken = std::min(count, input.end - input.start);
  std::memcpy(bytes, input.pending.data() + input.start, taken);
  input.start += taken;
  return static_cast<ssize_t>(taken);
}

// --- Console output --------------------------------------------------------

// The output code page the console had before the run, 0 when untouched.
UINT savedOutputCodePage = 0;

void restoreConsole() {
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
  savedOutputCodePage = 0;
}

// Ctrl+C and closing the console end the process; the console keeps its
// code page all the same.
BOOL WINAPI restoreConsoleOnControl(DWORD) {
  restoreConsole();
  return FALSE;  // the default handler ends the process
}

void switchConsoleToUtf8() {
  if (!isConsoleHandle(GetStdHandle(STD_OUTPUT_HANDLE)) &&
      !isConsoleHandle(GetStdHandle(STD_ERROR_HANDLE))) {
    return;
  }
  const UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8) == 0) return;
  savedOutputCodePage = current;
  SetConsoleCtrlHandler(restoreConsoleOnControl, TRUE);
}

// Whether the console is the program's alone: a double-click gives the
// program a console window of its own, which closes as the process ends.
// A program started from a console shares it with the shell that started
// it.
bool consoleIsOwnWindow = false;

bool consoleBelongsToThisProcessAlone() {
  if (!isConsoleHandle(GetStdHandle(STD_INPUT_HANDLE)) ||
      !isConsoleHandle(GetStdHandle(STD_OUTPUT_HANDLE))) {
    return false;
  }
  std::array<DWORD, 2> attached;
  return GetConsoleProcessList(attached.data(),
                               static_cast<DWORD>(attached.size())) == 1;
}

// The runtime's descriptor takes the handle over, in binary mode. On
// failure the handle is closed and -1 returned with errno EMFILE.
int descriptorFor(HANDLE handle, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return -1;
  }
  _setmode(fd, _O_BINARY);
  return fd;
}

}  // namespace

int SystemCalls::open(const char* path, OpenMode mode) {
  const wchar_t* wide = fileNameToOpen(path);
  if (wide == nullptr) return -1;
  const DWORD attributes = GetFileAttributesW(wide);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  const bool folder = exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder) {
    errno = EISDIR;  // Windows opens no folder as a file
    return -1;
  }
  // Windows refuses to write a read-only file; asked first so that the
  // answer does not depend on the file system (Wine run as root, some
  // network shares).
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      mode != OpenMode::Read) {
    errno = EACCES;
    return -1;
  }
  const OpenParameters open = openParameters(mode);
  // Others may go on reading, writing and renaming the file, as on POSIX
  // systems: so a second run can open a new result that a first run holds
  // with the right to rename it, and finds it locked. The handle is not
  // inherited.
  constexpr DWORD SHARED =
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE handle =
      CreateFileW(wide, open.access, SHARED, nullptr, open.disposition,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    return -1;
  }
  return descriptorFor(handle, open.descriptorFlags);
}

ssize_t SystemCalls::read(int fd, void* bytes, std::size_t count) {
  if (fd == STANDARD_INPUT && consoleInput.isConsole) {
    return readConsole(bytes, count);
  }
  const auto wanted =
      static_cast<unsigned>(std::min<std::size_t>(count, 1U << 30));
  return _read(fd, bytes, wanted);
}

ssize_t SystemCalls::write(int fd, const void* bytes, std::size_t count) {
  const auto wanted =
      static_cast<unsigned>(std::min<std::size_t>(count, 1U << 30));
  return _write(fd, bytes, wanted);
}

int SystemCalls::fstat(int fd, FileStatus* status) {
  return statusOfHandle(handleOf(fd), *status) ? 0 : -1;
}

int SystemCalls::stat(const char* path, FileStatus* status) {
  const wchar_t* wide = widen(path);
  if (wide == nullptr) {
    errno = ENOENT;
    return -1;
  }
  // No access asked for: this only looks at the file, even at a folder or a
  // file that another program holds open.
  const HANDLE handle = CreateFileW(
      wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    return -1;
  }
  const bool found = statusOfHandle(handle, *status);
  CloseHandle(handle);
  return found ? 0 : -1;
}

int SystemCalls::ftruncate(int fd, std::int64_t length) {
  const errno_t error = _chsize_s(fd, length);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int SystemCalls::close(int fd) { return _close(fd); }

std::int64_t SystemCalls::seek(int fd, std::int64_t offset, int whence) {
  return _lseeki64(fd, offset, whence);
}

int SystemCalls::linkTarget(const char*, std::span<char>) {
  // Windows follows its links itself, also when creating through one.
  errno = EINVAL;
  return -1;
}

namespace {

// Sets whether the file of `handle` is deleted as its last handle closes.
bool setDeletedAtClose(HANDLE handle, bool deleted) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted)};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// The folders open for the calls that work inside one: each descriptor
// with the folder part of the path it was opened by ("" for the current
// folder), by which Windows names the files in it. A run opens one.
struct OpenFolder {
  int fd = -1;
  std::array<char, MAX_PATH_BYTES> path{};
};
std::array<OpenFolder, 8> openFolders;

// The path of `name` in the folder open as `folder`, in `path`; false
// (EBADF, ENAMETOOLONG) when there is none.
bool pathIn(int folder, const char* name, std::span<char> path) {
  const auto open = std::find_if(openFolders.begin(), openFolders.end(),
                                 [folder](const OpenFolder& known) {
                                   return folder >= 0 && known.fd == folder;
                                 });
  if (open == openFolders.end()) {
    errno = EBADF;
    return false;
  }
  const std::string_view parts[] = {open->path.data(), name};
  std::size_t length = 0;
  for (const std::string_view part : parts) {
    if (length + part.size() >= path.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(path.data() + length, part.data(), part.size());
    length += part.size();
  }
  path[length] = '\0';
  return true;
}

}  // namespace

int SystemCalls::openFolder(const char* path) {
  if (namesADevice(path)) {
    errno = DEVICE_NAME;
    return -1;
  }
  const std::string_view whole(path);
  const std::string_view part = whole.substr(0, fileNameStart(whole));
  const auto free =
      std::find_if(openFolders.begin(), openFolders.end(),
                   [](const OpenFolder& known) { return known.fd < 0; });
  if (part.size() >= MAX_PATH_BYTES || free == openFolders.end()) {
    errno = part.size() >= MAX_PATH_BYTES ? ENAMETOOLONG : EMFILE;
    return -1;
  }
  std::array<char, MAX_PATH_BYTES> folder{};
  std::memcpy(folder.data(), part.data(), part.size());
  const wchar_t* wide = widen(part.empty() ? "." : folder.data());
  if (wide == nullptr) {
    errno = ENOENT;
    return -1;
  }
  // Without the right to delete shared, so that nobody can rename or
  // remove the folder while the run works in it.
  const HANDLE handle =
      CreateFileW(wide, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    return -1;
  }
  const int fd = descriptorFor(handle, _O_RDONLY);
  if (fd < 0) return -1;
  // A descriptor closed since may have been given out again: its old
  // entry goes.
  for (OpenFolder& known : openFolders) {
    if (known.fd == fd) known.fd = -1;
  }
  free->fd = fd;
  free->path = folder;
  return fd;
}

int SystemCalls::createIn(int folder, const char* name, bool) {
  // The rights come from the folder; a replaced file passes its own on
  // (renameIn).
  std::array<char, MAX_PATH_BYTES> path;
  if (!pathIn(folder, name, path)) return -1;
  const wchar_t* wide = widen(path.data());
  if (wide == nullptr) {
    errno = ENOENT;
    return -1;
  }
  const HANDLE handle =
      CreateFileW(wide, GENERIC_READ | GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    return -1;
  }
  // Gone with the process, however it ends, until keepFile.
  if (!setDeletedAtClose(handle, true)) {
    setErrnoFromLastError();
    CloseHandle(handle);
    DeleteFileW(widen(path.data()));
    return -1;
  }
  return descriptorFor(handle, 0);
}

int SystemCalls::keepFile(int fd) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  if (setDeletedAtClose(handle, false)) return 0;
  setErrnoFromLastError();
  return -1;
}

int SystemCalls::statIn(int folder, const char* name, FileStatus* status) {
  std::array<char, MAX_PATH_BYTES> path;
  if (!pathIn(folder, name, path)) return -1;
  return stat(path.data(), status);
}

int SystemCalls::unlinkIn(int folder, const char* name) {
  std::array<char, MAX_PATH_BYTES> path;
  if (!pathIn(folder, name, path)) return -1;
  const wchar_t* wide = widen(path.data());
  if (wide == nullptr) {
    errno = ENOENT;
    return -1;
  }
  if (DeleteFileW(wide) != 0) return 0;
  setErrnoFromLastError();
  return -1;
}

int SystemCalls::renameIn(int folder, const char* from, const char* to,
                          bool replace) {
  static WidePath wideFrom;
  static WidePath wideTo;
  std::array<char, MAX_PATH_BYTES> fromPath;
  std::array<char, MAX_PATH_BYTES> toPath;
  if (!pathIn(folder, from, fromPath) || !pathIn(folder, to, toPath)) {
    return -1;
  }
  if (!widenInto(fromPath.data(), wideFrom) ||
      !widenInto(toPath.data(), wideTo)) {
    errno = ENOENT;
    return -1;
  }
  constexpr DWORD WRITE_THROUGH = MOVEFILE_WRITE_THROUGH;
  if (!replace) {
    if (MoveFileExW(wideFrom.data(), wideTo.data(), WRITE_THROUGH) != 0) {
      return 0;
    }
    setErrnoFromLastError();
    return -1;
  }
  // The replacement takes over the replaced file's rights, attributes and
  // streams. (ReplaceFileW offers no write-through.) Given full paths: the
  // folder of a bare name is "" to some versions of it.
  static WidePath fullFrom;
  static WidePath fullTo;
  const auto full = [](const WidePath& path, WidePath& into) {
    const DWORD length = GetFullPathNameW(
        path.data(), static_cast<DWORD>(into.size()), into.data(), nullptr);
    return length > 0 && length < into.size();
  };
  if (!full(wideFrom, fullFrom) || !full(wideTo, fullTo)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (ReplaceFileW(fullTo.data(), fullFrom.data(), nullptr, 0, nullptr,
                   nullptr) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  // The old file is gone and the new one kept its temporary name: it
  // takes the name that is free now.
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      MoveFileExW(wideFrom.data(), wideTo.data(), WRITE_THROUGH) != 0) {
    return 0;
  }
  setErrnoFrom(error);
  return -1;
}

// ReplaceFileW and MoveFileExW have put the names on the disk.
int SystemCalls::syncFolder(int) { return 0; }

// No sticky bits: whoever may write a folder may replace its files.
int SystemCalls::mayReplaceIn(int, int) { return 0; }

// ReplaceFileW carries the owner, the rights and the streams over.
int SystemCalls::copyOwner(int, int) { return 0; }
int SystemCalls::copyAttributes(int, int) { return 0; }

int SystemCalls::syncFile(int fd) {
  const HANDLE handle = handleOf(fd);
  if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0) {
    return 0;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
  } else {
    setErrnoFromLastError();
  }
  return -1;
}

int SystemCalls::setPermissions(int fd, std::uint32_t permissions) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // Only these attributes can be set on a file; the others (compression,
  // encryption, links) are the file system's. Times of 0 are left as they
  // are; attributes of 0 would be too.
  constexpr DWORD SETTABLE = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                             FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = permissions & SETTABLE;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) !=
      0) {
    return 0;
  }
  setErrnoFromLastError();
  return -1;
}

int SystemCalls::lockExclusive(int fd) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // A byte no file reaches: the lock keeps out other runs, which ask for
  // the same byte, and leaves the file to everybody else.
  OVERLAPPED lockedByte{};
  lockedByte.Offset = 0xFFFFFFFE;
  lockedByte.OffsetHigh = 0x7FFFFFFF;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 1, 0, &lockedByte) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
              ? EWOULDBLOCK
              : EIO;
  return -1;
}

int SystemCalls::waitForInput(int fd) {
  // Only a console is ever read without waiting; reads of files and pipes
  // wait by themselves.
  if (fd == STANDARD_INPUT && consoleInput.isConsole) {
    if (WaitForSingleObject(consoleInput.handle, INFINITE) != WAIT_OBJECT_0) {
      errno = EIO;
      return -1;
    }
  }
  return 0;
}

int SystemCalls::checkDescriptor(int fd) {
  if (handleOf(fd) != INVALID_HANDLE_VALUE) return 0;
  errno = EBADF;
  return -1;
}

int SystemCalls::isTerminal(int fd) { return isConsoleHandle(handleOf(fd)); }

int SystemCalls::consoleClosesAtExit() { return consoleIsOwnWindow ? 1 : 0; }

namespace {

void (*fatalReport)(FatalEvent) = nullptr;

// What removeAtSignal and seekAtSignal set, for the end by an exception,
// abort() or a console's control event. The control handler runs on a
// thread of its own while the run goes on: the lock keeps it from reading
// a name half set.
WidePath removedAtSignal;
bool removalSet = false;
int seekedAtSignal = -1;
std::int64_t offsetAtSignal = 0;
SRWLOCK atSignalLock = SRWLOCK_INIT;

void tidyUpBeforeTheEnd() {
  if (removalSet) DeleteFileW(removedAtSignal.data());
  if (seekedAtSignal >= 0) _lseeki64(seekedAtSignal, offsetAtSignal, SEEK_SET);
}

// While holdSignals holds them, the console's events wait (they come on a
// thread of their own); a closed console gives the process about 5 s.
std::atomic<bool> controlEventsHeld = false;
constexpr int MOST_MS_HELD = 4000;

// Ctrl+C, Ctrl+Break and closing the console window end the process by
// the next handler, the system's, once the in-place rewrite of a result is
// through. The lock stays taken, so that the run cannot give its file
// another name to remove before the process ends (removeAtSignal waits for
// it then). A file that the system deletes as its last handle closes goes
// as the process ends, whatever name it has.
BOOL WINAPI tidyUpOnControl(DWORD) {
  for (int waited = 0; controlEventsHeld && waited < MOST_MS_HELD; ++waited) {
    Sleep(1);
  }
  AcquireSRWLockExclusive(&atSignalLock);
  tidyUpBeforeTheEnd();
  return FALSE;
}

struct FatalException {
  DWORD code;
  FatalEvent event;
};

constexpr std::array<FatalException, 12> FATAL_EXCEPTIONS = {{
    {EXCEPTION_ACCESS_VIOLATION, FatalEvent::SegmentationFault},
    {EXCEPTION_STACK_OVERFLOW, FatalEvent::SegmentationFault},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, FatalEvent::SegmentationFault},
    {EXCEPTION_IN_PAGE_ERROR, FatalEvent::BusError},
    {EXCEPTION_DATATYPE_MISALIGNMENT, FatalEvent::BusError},
    {EXCEPTION_ILLEGAL_INSTRUCTION, FatalEvent::IllegalInstruction},
    {EXCEPTION_PRIV_INSTRUCTION, FatalEvent::IllegalInstruction},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, FatalEvent::ArithmeticError},
    {EXCEPTION_INT_OVERFLOW, FatalEvent::ArithmeticError},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, FatalEvent::ArithmeticError},
    {EXCEPTION_FLT_INVALID_OPERATION, FatalEvent::ArithmeticError},
    {EXCEPTION_BREAKPOINT, FatalEvent::Trap},
}};

// The process ends with the exception's code as its exit status, as it
// would without the report.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  for (const FatalException& fatal : FATAL_EXCEPTIONS) {
    if (fatal.code != code) continue;
    tidyUpBeforeTheEnd();
    fatalReport(fatal.event);
    restoreConsole();
    return EXCEPTION_EXECUTE_HANDLER;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// abort() raises SIGABRT; the runtime would end the process with status 3.
void onAbort(int) {
  tidyUpBeforeTheEnd();
  fatalReport(FatalEvent::Abort);
  restoreConsole();
  _exit(3);
}

}  // namespace

std::string_view describeError(int error) {
  if (error == DEVICE_NAME) {
    return "Is the name of a device on Windows (CON, PRN, AUX, NUL, COM1 to "
           "COM9, LPT1 to LPT9, with any extension), not of a file";
  }
  if (error != EBUSY) return std::strerror(error);
  // The system's own words, in the user's language: on a Japanese desktop
  // they say that another process is using the file.
  static std::array<wchar_t, 512> wide;
  static std::array<char, 3 * std::size_t{512}> text;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      lastInUseError, 0, wide.data(), static_cast<DWORD>(wide.size()), nullptr);
  while (length > 0 &&
         (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' ||
          wide[length - 1] == L' ')) {
    --length;
  }
  const int size =
      length == 0
          ? 0
          : WideCharToMultiByte(
                CP_UTF8, 0, wide.data(), static_cast<int>(length), text.data(),
                static_cast<int>(text.size()), nullptr, nullptr);
  if (size <= 0) return std::strerror(error);
  return {text.data(), static_cast<std::size_t>(size)};
}

std::size_t fileNameStart(std::string_view path) {
  std::size_t start = 0;
  const auto isLetter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) start = 2;
  // A byte of a UTF-8 character is never a separator's byte; in the
  // system's code page the second byte of a character may be.
  const bool utf8 =
      path.empty() ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                          static_cast<int>(path.size()), nullptr, 0) > 0;
  for (std::size_t at = 0; at < path.size(); ++at) {
    const char byte = path[at];
    if (!utf8 && IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(byte)) != 0) {
      ++at;
      continue;
    }
    if (byte == '/' || byte == '\\') start = at + 1;
  }
  return std::min(start, path.size());
}

void startProcess() {
  for (const int fd : {STANDARD_INPUT, STANDARD_OUTPUT, STANDARD_ERROR}) {
    _setmode(fd, _O_BINARY);
  }
  // No dialog boxes: a failure shows on standard error and nowhere else.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  consoleInput.handle = GetStdHandle(STD_INPUT_HANDLE);
  consoleInput.isConsole = isConsoleHandle(consoleInput.handle);
  consoleIsOwnWindow = consoleBelongsToThisProcessAlone();
  switchConsoleToUtf8();
}

void blockFatalEvents() {}

void holdSignals(bool held) { controlEventsHeld = held; }

void exitProcess(int status) {
  restoreConsole();
  _exit(status);
}

unsigned long processId() { return GetCurrentProcessId(); }

void removeAtSignal(int folder, const char* name) {
  std::array<char, MAX_PATH_BYTES> path;
  const bool named = name != nullptr && pathIn(folder, name, path);
  AcquireSRWLockExclusive(&atSignalLock);
  removalSet = named && widenInto(path.data(), removedAtSignal);
  ReleaseSRWLockExclusive(&atSignalLock);
}

void seekAtSignal(int fd, std::int64_t offset) {
  AcquireSRWLockExclusive(&atSignalLock);
  seekedAtSignal = fd;
  offsetAtSignal = offset;
  ReleaseSRWLockExclusive(&atSignalLock);
}

void writeRaw(int fd, std::string_view text) {
  while (!text.empty()) {
    const int written =
        _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

int captureStackFrames(std::span<std::uintptr_t> frames) {
  std::array<void*, 62> found;  // the most one call takes on every version
  const std::size_t wanted = std::min(frames.size(), found.size());
  const USHORT count = RtlCaptureStackBackTrace(1, static_cast<DWORD>(wanted),
                                                found.data(), nullptr);
  int taken = 0;
  // The walk may run on past the outermost frame; it ends at a null address.
  while (taken < count && found[static_cast<std::size_t>(taken)] != nullptr) {
    frames[static_cast<std::size_t>(taken)] = reinterpret_cast<std::uintptr_t>(
        found[static_cast<std::size_t>(taken)]);
    ++taken;
  }
  return taken;
}

void onFatalEvent(void (*report)(FatalEvent event)) {
  fatalReport = report;
  // Room for the report after a stack overflow.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(onUnhandledException);
  signal(SIGABRT, onAbort);
  SetConsoleCtrlHandler(tidyUpOnControl, TRUE);
}

}  // namespace korven
