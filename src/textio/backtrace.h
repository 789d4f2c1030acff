// A backtrace of the calling thread's stack, for the failure report and the
// fatal-signal report.
#pragma once

namespace korven {

// Writes one line per stack frame of its caller to `fd`: its number and
// return address, from the unwind tables; or one line that says no frames
// could be had. Writes with write(2) alone.
//
// The first backtrace of a process sorts the unwind tables, which takes
// about three million instructions and allocates memory. It is not done at
// start, where every run would pay for it, but when a report needs it: in
// a signal handler that is safe enough here, as the program allocates
// nothing while it runs, so no allocation can be under way when a fatal
// signal arrives.
void writeBacktrace(int fd);

}  // namespace korven
