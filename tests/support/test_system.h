// What the I/O tests do with the system themselves: descriptors of the test
// process, pipes, links, standard streams put elsewhere for a while. Done
// with the system's own calls, never through the program's SystemCalls, so
// that the calls a test has put in place cannot change what it sees. One
// source per system: test_system_posix.cc, test_system_windows.cc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "support/program_runner.h"

namespace korven::testing {

// Descriptors of the test process, in binary mode and not passed on to
// child processes; -1 when the file cannot be opened. `path` is UTF-8.
int openForReading(const std::string& path);  // an existing file
// For reading and writing; created when missing, and emptied.
int createEmpty(const std::string& path);
// For reading and writing; created when missing, never emptied.
int openOrCreate(const std::string& path);
void closeDescriptor(int fd);
// Another descriptor of what `fd` is open on; -1 when `fd` is not open.
int duplicateDescriptor(int fd);
// One write of the system's, which may take fewer bytes than `count`.
ssize_t writeDescriptor(int fd, const void* bytes, std::size_t count);

// Whether a process started now would inherit `fd`.
bool isInheritable(int fd);
// Whether `fd` is open on the null device.
bool isOnNullDevice(int fd);

// The identity the system gives the file open on `fd`, or the one `path`
// reaches; none when there is none.
FileIdentity identityOfDescriptor(int fd);
FileIdentity identityOfPath(const std::string& path);
// This process's descriptor open on `file`, or -1.
int descriptorOf(FileIdentity file);

// Whether a file that the program made under a temporary name goes as its
// last handle closes, until the program keeps it (Windows).
bool unkeptFilesGoAtClose();

// Whether signals can be held back here (POSIX), and whether SIGTERM is held
// back in the test process now.
bool canHoldSignals();
bool signalsAreHeld();

// The permission bits of the file at `path`. Only where hasFileModes().
int fileModeOf(const std::string& path);

// The names below the folder `path`, its folders' included, each as a path
// relative to it with "/" between folders: so that a test sees every file
// a run left.
std::set<std::string> namesBelow(const std::string& path);

// A second name `link` for the file `file`; false when none was made.
bool makeHardLink(const std::string& file, const std::string& link);
// A symbolic link `link` whose text is `target`. Only where
// hasSymbolicLinks().
bool makeSymbolicLink(const std::string& target, const std::string& link);

// A pipe with both ends in this process. It holds all that a test writes
// before it reads, as a POSIX pipe does.
class OpenPipe {
 public:
  OpenPipe();
  ~OpenPipe();
  OpenPipe(const OpenPipe&) = delete;
  OpenPipe& operator=(const OpenPipe&) = delete;

  bool isOpen() const { return readEnd_ >= 0; }
  int readEnd() const { return readEnd_; }
  int writeEnd() const { return writeEnd_; }
  // Writes all of `bytes`; false when the pipe refuses them.
  bool write(const std::string& bytes) const;
  // Everything that waits in the pipe now, without waiting for more.
  std::string drain() const;
  // The end of the input for the reader, once it has read what waits.
  void closeWriter();

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

// The standard descriptors `streams` on the file at `path` (created when
// missing, never emptied; one opening, as a shell's redirection makes it)
// until restore() or the end of the object, then back on what they were.
class RedirectedStreams {
 public:
  RedirectedStreams(const std::string& path, const std::vector<int>& streams);
  ~RedirectedStreams();
  RedirectedStreams(const RedirectedStreams&) = delete;
  RedirectedStreams& operator=(const RedirectedStreams&) = delete;

  bool isRedirected() const { return file_ >= 0; }
  void restore();

 private:
  int file_ = -1;
  std::vector<int> streams_;
  std::vector<int> saved_;  // each stream's own descriptor, or -1
};

// The standard descriptor `stream` closed until restore() or the end of
// the object, then open again on what it was.
class ClosedStream {
 public:
  explicit ClosedStream(int stream);
  ~ClosedStream();
  ClosedStream(const ClosedStream&) = delete;
  ClosedStream& operator=(const ClosedStream&) = delete;

  void restore();

 private:
  int stream_;
  int saved_;
  bool restored_ = false;
};

// Makes the standard descriptor `stream` another descriptor of what `fd`
// is open on, for good: for the process of a death test.
void redirectStream(int stream, int fd);

// A temporary folder that a death test's process shares with the test that
// started it. Where a death test starts the test program afresh (always on
// Windows) and runs the test from its beginning, that process would make a
// folder of its own: it takes its parent's instead, named in the
// environment, and leaves removing it to the parent.
class DeathTestFolder {
 public:
  DeathTestFolder();
  ~DeathTestFolder();
  DeathTestFolder(const DeathTestFolder&) = delete;
  DeathTestFolder& operator=(const DeathTestFolder&) = delete;

  std::string pathOf(const std::string& name) const {
    return path_ + "/" + name;
  }
  void write(const std::string& name, const std::string& bytes) const {
    writeFile(pathOf(name), bytes);
  }
  std::string read(const std::string& name) const {
    return readFile(pathOf(name));
  }

 private:
  std::unique_ptr<TempFolder> owned_;  // none in a death test's process
  std::string path_;
};

// Sets the environment variable `name` of the test process, which the
// processes it starts inherit; an empty `value` removes it.
void setEnvironment(const char* name, const std::string& value);

}  // namespace korven::testing
