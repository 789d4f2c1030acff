// A backtrace of the calling thread's stack, for the failure report and the
// fatal-signal report.
#pragma once

namespace korven {

// Writes one line per stack frame to `fd`: its number and return address;
// one line that says so when the system gives no frames. Uses no allocation
// and writes with writeRaw alone, so it is safe inside a signal handler.
// Failed writes are ignored.
void writeBacktrace(int fd);

}  // namespace korven
