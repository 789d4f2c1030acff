// What a test can make or do only on some systems, beyond what the program
// runner offers: a named pipe or a bound socket at a path, an advisory lock
// held on a file as a run of the program holds it, and the ways of starting
// the program that need POSIX descriptors. Where the system lacks one, the
// test that needs it skips.
#pragma once

#include <string>

namespace korven::testing {

bool hasNamedPipes();
bool hasLocalSockets();
bool hasAdvisoryLocks();
// RunOptions that only a POSIX run honours: Channel::Directory as standard
// input, and standard descriptors closed at the start.
bool canGiveAFolderAsInput();
bool canCloseStandardDescriptors();
// Whether a fault that no handler takes simply ends the program, so that a
// test can run the fatal probe without the report to learn what the
// processor does with the fault. Not on Windows, where it starts the
// system's debugger, which waits (under Wine too).
bool unhandledFaultsEndTheProgram();

// Makes a named pipe (a FIFO) at `path`; false when that failed.
bool makeNamedPipe(const std::string& path);

// A socket of the local domain bound at `path`, open for the life of the
// object.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path);
  ~BoundSocket();
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// An advisory exclusive lock on the file at `path`, as a run writing it
// holds, for the life of the object.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace korven::testing
