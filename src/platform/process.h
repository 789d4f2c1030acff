// The process itself: its start and end, the signals that end it, the
// reports' raw writes and stack frames. Implemented beside the seam, in the
// one source of each system (system_calls_posix.cc, system_calls_windows.cc).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korven {

// Prepares the process for a run: standard input, output and error in binary
// mode; a console that shows standard output switched to UTF-8 until the
// process ends; a console nobody reads any more turned into failing writes
// instead of the end of the process. Failures leave things as they were.
void startProcess();

// Ends the process at once with `status`, putting back what startProcess
// changed in the console. Nothing is written out or closed.
[[noreturn]] void exitProcess(int status);

// Keeps the fatal events that can wait (the signals sent to the process)
// from interrupting what follows until the process ends, so that a report
// being written is the one that ends it. Nothing on Windows, where they
// are exceptions of the code that runs.
void blockFatalEvents();

// Holds back every signal that the process can catch while `held`, until
// holdSignals(false): what must not be cut in the middle by anything but a
// kill or a power cut. A signal that came meanwhile acts at the release.
// On Windows the console's events (Ctrl+C, Ctrl+Break, a closed console)
// wait, for a few seconds at most.
void holdSignals(bool held);

// The id of this process.
unsigned long processId();

// A name for a file of this process's own beside the file `fileName`,
// different for each `serial`: a dot, `fileName`, then ".korven-", the
// process id, "-", the serial and ".tmp", so that a user who finds one left
// (after a power cut) knows whose it is. False when it does not fit in
// `name` with its terminating NUL.
bool temporaryNameBeside(std::string_view fileName, unsigned serial,
                         std::span<char> name);

// What the process does before it ends by a signal (a fatal one, or one
// whose default action ends it, such as SIGINT, SIGTERM or SIGHUP), so that
// no file of its own is left behind and console input that is a file is
// left where the run stopped reading it: removes the file `name` from the
// folder open as `folder` (from openFolder), when a name is given (null for
// none), and sets `fd` to `offset` from the start of its file, when `fd` is
// not -1. Each call replaces what the last one set.
void removeAtSignal(int folder, const char* name);
void seekAtSignal(int fd, std::int64_t offset);

// Writes `text` to `fd` with the system's write call itself, repeating after
// a partial write or an interruption, and ignoring failures; for the failure
// and fatal-signal reports. It bypasses the seam because the signal handler
// may call only async-signal-safe functions, and a report must reach
// standard error whatever calls a test has put in place.
void writeRaw(int fd, std::string_view text);

// Fills `frames` with the return addresses of the calling thread's stack,
// innermost first, and returns how many it found. Safe inside a fatal
// report.
int captureStackFrames(std::span<std::uintptr_t> frames);

// The events that end the process with a fatal report, named after the
// POSIX signals. On Windows an unhandled exception or abort() is the event
// its signal would be.
enum class FatalEvent {
  Quit,
  IllegalInstruction,
  Trap,
  Abort,
  ArithmeticError,
  BusError,
  SegmentationFault,
  BadSystemCall,
  CpuTimeLimit,
  FileSizeLimit,
};

// Has `report` called on a fatal event, on a stack of its own where the
// system allows it (so that a stack overflow can be reported); the process
// then ends as the event would have ended it. `report` may only use calls
// that are safe inside a signal handler. Every other signal whose default
// action ends the process then does what removeAtSignal and seekAtSignal
// set before it ends it. A signal that the process was started with
// ignored stays ignored, but for those that its own faults raise.
void onFatalEvent(void (*report)(FatalEvent event));

}  // namespace korven
