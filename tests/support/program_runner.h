// Runs the built korven binary as a user would: in a folder of its own, with
// real files, standard input fed from bytes, and standard output, standard
// error and the exit status collected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korven::testing {

// A fresh temporary folder, removed with everything in it at the end of the
// test. Open to every user, so that a run as an unprivileged user can reach
// the program copied into it and create files there.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string pathOf(const std::string& name) const {
    return path_ + "/" + name;
  }
  void write(const std::string& name, const std::string& bytes) const;
  // Makes the folder `name` (UTF-8, also on Windows) and those above it.
  void makeFolders(const std::string& name) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// ClosedPipe: standard output is a pipe whose reader has gone before the
// program starts. Directory (POSIX): standard input is open on a folder, so
// that every read of it fails.
enum class Channel { RegularFile, Pipe, ClosedPipe, Directory };

// FatalProbe: a program that installs the fatal report and then fails as
// its argument says (access, divide, illegal, abort, stack). FaultProbe:
// korven's run with its system calls failed as its arguments say
// (support/fault_probe.cc).
enum class Program { Korven, FatalProbe, FaultProbe };

struct RunOptions {
  std::string input = {};  // standard input's bytes
  Channel inputKind = Channel::Pipe;
  Channel outputKind = Channel::RegularFile;
  bool asUnprivilegedUser = false;  // as the user "nobody" when run as root
  std::vector<std::string> arguments = {};  // after the program's name
  Program program = Program::Korven;
  // Standard descriptors (0, 1, 2) the program is started without (POSIX).
  std::vector<int> closedDescriptors = {};
};

struct RunResult {
  std::string output;   // standard output
  std::string errors;   // standard error
  int exitStatus = -1;  // when it exited
  int signal = 0;       // when a signal ended it
};

// Whether `run` ended as the signal `signal` ends a process. On Windows: as
// the exception standing for it (access violation or stack overflow for
// SIGSEGV, division by zero for SIGFPE, illegal instruction for SIGILL) or
// abort() (status 3) ends it.
bool endedAsBySignal(const RunResult& run, int signal);

// Runs the program with `folder` as its working directory and waits for it.
RunResult runProgram(const TempFolder& folder, const RunOptions& options);

// A program started with standard input and standard output on pipes, for
// tests that act while it runs: read its prompt, send a signal, type.
class RunningProgram {
 public:
  // `nonBlockingInput`: standard input is in non-blocking mode, so that a
  // read finds nothing until something is typed. `program`: korven or a
  // probe. The program starts with every signal's default action, and no
  // signal blocked, but those of `ignoredSignals` ignored (POSIX).
  RunningProgram(const TempFolder& folder,
                 const std::vector<std::string>& arguments = {},
                 bool nonBlockingInput = false,
                 Program program = Program::Korven,
                 const std::vector<int>& ignoredSignals = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Reads standard output until `text` has appeared; false after
  // `timeoutMs` without it. All output read so far is in output().
  bool readUntil(const std::string& text, int timeoutMs = 10000);
  const std::string& output() const { return shown_; }
  void type(const std::string& bytes);
  void closeInput();
  void sendSignal(int signal);
  // Closes the input, reads the rest of the output and waits for the end.
  RunResult wait();

 private:
  // A process id and descriptors, or on Windows handles.
  std::intptr_t process_ = -1;
  std::intptr_t input_ = -1;
  std::intptr_t output_ = -1;
  std::string shown_;  // standard output read so far
  std::string errorPath_;
};

// Whether the test process may switch to an unprivileged user (it is root).
// When it is not root it already is an unprivileged user.
bool runningAsRoot();

// What the system the tests run on offers. A test that needs what it lacks
// skips and says why; it never passes without having run.
bool canRunAsAnotherUser();  // or already runs as an unprivileged one
bool canSendSignals();       // to another process
bool hasFileModes();         // permission bits and the umask
bool hasSymbolicLinks();     // that any user may create
bool hasFullDevice();        // /dev/full
bool hasZeroDevice();        // /dev/zero
// A backslash (and a drive's colon) separates folders in a path, as on
// Windows; on POSIX systems it is an ordinary byte of a file name.
bool backslashSeparatesFolders();
// Names such as CON, AUX, NUL or COM1, with any extension, are devices in
// every folder, as on Windows.
bool hasDeviceNames();

// Whether an answer that is one single-quoted shell word ('…' with '\''
// for each quote inside), as POSIX terminals paste a dropped file, names
// the file the word stands for (not on Windows).
bool readsShellWords();
// Whether every result in UTF-8 begins with a byte order mark, not only one
// of data that carried it: where a spreadsheet reads a file without one in
// code page 932 (on Windows).
bool marksEveryUtf8Result();

// Whether a tab or another control character may be part of a file's name
// (not on Windows).
bool hasControlCharactersInNames();
// What others may do meanwhile to the name of a file that a program holds
// open, letting them rename and remove it as korven does: rename another
// file onto it; remove it, so that the name reaches the file no more.
// Asked of the system on Windows, where either may be refused or late.
bool canRenameOntoOpenFiles();
bool removedOpenFilesLoseTheirName();

// Whether another program can hold a file open so that others may not
// write it (a spreadsheet does so on Windows with the file it shows).
bool hasSharingModes();

// The test process holding the file at `path` open for reading and
// writing, as another program would, until the object ends: letting others
// read it (`shareReading`), or nobody at all. Only where hasSharingModes().
class HeldFile {
 public:
  HeldFile(const std::string& path, bool shareReading);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  [[maybe_unused]] std::intptr_t handle_ = -1;  // unused on POSIX
};

// The system's own description of an opening refused because another
// program holds the file, in the user's language; empty where there is none.
std::string fileInUseText();

// Sets the file-creation mask of the test process, which the program
// inherits, and returns the old one. Only where hasFileModes().
int setUmask(int mask);

// The whole content of the file at `path`; empty when it cannot be read.
std::string readFile(const std::string& path);
// Makes the file at `path` hold `bytes`; throws when it cannot.
void writeFile(const std::string& path, const std::string& bytes);

// The program's binary, copied into `folder` so that any user can run it.
std::string copyProgramInto(const TempFolder& folder);

}  // namespace korven::testing
