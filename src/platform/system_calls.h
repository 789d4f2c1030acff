// The file and console calls the program makes, behind one small interface
// so that tests can make any of them fail (the program itself only ever uses
// the real implementation), with what the program needs to know of the
// system's files and names. One source per system (system_calls_posix.cc,
// system_calls_windows.cc) implements this and process.h, so that no other
// part of the program knows which system it runs on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korven {

inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// The name of the file that takes every write and gives no input.
extern const char* const NULL_DEVICE;

// Whether the system's programs read a text file without a byte order mark
// in the system's code page, not in UTF-8, as a spreadsheet opened by a
// double-click on Windows does (in code page 932 on a Japanese desktop).
extern const bool UNMARKED_TEXT_READS_AS_CODE_PAGE;

// Whether the system takes two file names that differ only in the case of
// ASCII letters for one name (Windows).
extern const bool FILE_NAMES_IGNORE_ASCII_CASE;

// Whether terminals paste a dropped file's name as a shell word, in single
// quotes with '\'' for each quote in it (POSIX), rather than in double
// quotes only (the Windows console, where no file name holds one).
extern const bool TERMINALS_PASTE_SHELL_WORDS;

// How a channel opens a file. Every file is opened in binary mode (no byte
// is added, dropped or taken for the end of the file) and is not passed on
// to child processes. A file created is given mode 0666 less the umask
// where the system has modes.
enum class OpenMode {
  Read,             // existing files only
  ReadWrite,        // existing files only, never cut
  Write,            // existing files only, never cut
  ReadWriteCreate,  // created when missing, never cut
};

// The path of a file: its bytes and their end. Long enough for any path a
// channel takes and any that a symbolic link names.
inline constexpr std::size_t MAX_PATH_BYTES = 4096;

// Pipe: a pipe or FIFO, or a socket: it hands its bytes on to a reader.
enum class FileKind { Regular, Directory, Pipe, Other };

// What tells two names of one file apart from names of two files: the
// device and inode number, or on Windows the volume serial number and the
// file index. All zero when the system gives none (a Windows pipe or
// console); such a file is the same as no other.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileStatus {
  FileKind kind = FileKind::Other;
  std::int64_t size = 0;
  FileIdentity identity;
  // What a replacement of the file takes over from it: the permission bits
  // (mode & 07777), or on Windows the file's attributes.
  std::uint32_t permissions = 0;
};

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  // Each call behaves as its POSIX namesake: -1 and errno on failure. On
  // Windows a path is taken as UTF-8 and opened by its UTF-16 name, and
  // reading a console gives its text as UTF-8.
  virtual int open(const char* path, OpenMode mode);
  virtual ssize_t read(int fd, void* bytes, std::size_t count);
  virtual ssize_t write(int fd, const void* bytes, std::size_t count);
  virtual int fstat(int fd, FileStatus* status);
  // Follows symbolic links, as stat(2) does.
  virtual int stat(const char* path, FileStatus* status);
  virtual int ftruncate(int fd, std::int64_t length);
  virtual int close(int fd);
  // Like lseek(2); on Windows too.
  virtual std::int64_t seek(int fd, std::int64_t offset, int whence);
  // When `path` is a symbolic link: puts the path it names into `target`
  // (made relative to the current folder when the link's own text is
  // relative to the link's folder) and returns its length. -1 and EINVAL
  // when `path` is no link (always on Windows), ENAMETOOLONG when it does
  // not fit.
  virtual int linkTarget(const char* path, std::span<char> target);
  // Opens the folder that holds `path` (its folder part; the current folder
  // where it has none) for the calls below that work inside it: they reach
  // the folder opened even when it is renamed or moved meanwhile. The
  // descriptor is closed with close(). On Windows the folder cannot be
  // renamed or removed while it is open.
  virtual int openFolder(const char* path);
  // Creates the file `name` in `folder` for reading and writing, or fails
  // with EEXIST when something has that name (a symbolic link included, which
  // is not followed). With `ownerOnly` only its owner may read or write it
  // (mode 0600) until setPermissions gives it its bits; else it is given
  // mode 0666 less the umask, as the folder's default rights allow. On
  // Windows the file is deleted as its last handle closes, until keepFile.
  virtual int createIn(int folder, const char* name, bool ownerOnly);
  // Keeps the file of createIn when its handle closes (Windows); nothing to
  // do elsewhere, where no file is deleted at its close.
  virtual int keepFile(int fd);
  // The status of `name` in `folder` itself, as lstat(2): a symbolic link
  // there is not followed.
  virtual int statIn(int folder, const char* name, FileStatus* status);
  // Removes the name `name` from `folder`, as unlinkat(2).
  virtual int unlinkIn(int folder, const char* name);
  // Gives the file named `from` in `folder` the name `to` there in one step:
  // with `replace`, whatever `to` names is replaced (a symbolic link there
  // is replaced, not followed), as renameat(2); without, EEXIST when `to`
  // names something, nothing replaced. Where the file system has no such
  // step, the name is taken right after it was found missing. On Windows
  // the change is on the disk when the call returns, and a replaced file
  // passes its rights, attributes and streams on to the file that replaces
  // it.
  virtual int renameIn(int folder, const char* from, const char* to,
                       bool replace);
  // Puts the folder's names on the disk, as fsync(2) of the folder; a file
  // system that cannot (EINVAL) is no failure. Nothing on Windows, where
  // renameIn does it.
  virtual int syncFolder(int folder);
  // Whether this process may replace the file open as `fd` in `folder`:
  // 0, or -1 and EPERM where the folder's sticky bit keeps the file from
  // everybody but its owner, the folder's and the system's administrator.
  // Always 0 on Windows.
  virtual int mayReplaceIn(int folder, int fd);
  // Gives `to` the group, and where the system lets this process set it the
  // owner, of `from`: a refused owner is no failure; a refused group is.
  // Nothing on Windows, where renameIn carries them over.
  virtual int copyOwner(int from, int to);
  // Gives `to` the access control list and the user's extended attributes
  // (Linux: system.posix_acl_access and every user. attribute) of `from`: -1
  // and errno when one cannot be carried over; a file system without them
  // (ENOTSUP) is no failure. Nothing where the system has none, nor on
  // Windows, where renameIn carries them over.
  virtual int copyAttributes(int from, int to);
  // Puts the file's content on the disk, as fsync(2).
  virtual int syncFile(int fd);
  // Gives the file `permissions` as FileStatus has them.
  virtual int setPermissions(int fd, std::uint32_t permissions);
  // Takes an advisory exclusive lock on the open file without waiting:
  // EWOULDBLOCK when another opening of it holds one. The lock goes with
  // the descriptor's close. On Windows it is a lock of one byte far beyond
  // any end of file, so that it keeps out other runs and nobody's reading.
  virtual int lockExclusive(int fd);
  // Waits until `fd` has input (or its end) to read.
  virtual int waitForInput(int fd);
  // 0 when `fd` is an open descriptor; -1 and EBADF when it is not.
  virtual int checkDescriptor(int fd);
  // 1 when `fd` is a terminal (on Windows a console), else 0.
  virtual int isTerminal(int fd);
  // 1 when the program's console window is its own and closes as the
  // process ends, so that a message shown last would vanish unread (on
  // Windows: started by a double-click, with standard input and output on
  // that console and no other process attached to it; on POSIX systems:
  // standard input and output on a terminal whose session the program
  // leads, as in a terminal window that a desktop entry opened for it);
  // else 0. Decided as the process starts.
  virtual int consoleClosesAtExit();
};

// The calls in use; the real ones unless a test has put others in place.
SystemCalls& systemCalls();

// Puts `calls` in place of the calls in use, or the real ones back when
// `calls` is null. For tests.
void useSystemCalls(SystemCalls* calls);

// Writes all of `bytes` to `fd`, repeating the write after a partial write or
// an interruption by a signal. Returns 0, or the errno of the write that
// failed.
int writeFully(int fd, std::string_view bytes);

// The system's description of an error number.
std::string_view describeError(int error);

// What the program decides by an error number; every other error is only
// reported.
enum class ErrorKind {
  NoPermission,
  ReadOnlyFileSystem,
  NotFound,
  Exists,
  Unsupported,  // not offered by this system or file system
  WouldBlock,   // the call would wait: no input yet, or a lock held elsewhere
  Interrupted,  // by a signal; the call may be made again
  Other,
};
ErrorKind kindOfError(int error);

// Where the file's own name begins in `path`: after the last byte that
// separates folders ("/"; on Windows also a backslash, and the colon of a
// drive such as "C:"), or 0 when the path has no folder part. On Windows a path
// whose bytes are not UTF-8 is read in the system's code page, where the second
// byte of a character may be a backslash that separates nothing.
std::size_t fileNameStart(std::string_view path);

}  // namespace korven
