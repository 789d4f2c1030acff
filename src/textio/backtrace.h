// A backtrace of the calling thread's stack, for the failure report and the
// fatal-signal report.
#pragma once

namespace korven {

// Writes one line per stack frame of its caller to `fd`: its number and
// return address, from the unwind tables; or one line that says no frames
// could be had. Writes with write(2) alone. Safe inside a signal handler
// once prepareBacktrace has run.
void writeBacktrace(int fd);

// Loads what the unwinder needs, so that a backtrace taken later, in a
// signal handler, does not have to.
void prepareBacktrace();

}  // namespace korven
