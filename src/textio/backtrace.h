// A backtrace of the calling thread's stack, for the failure report and the
// fatal-signal report.
#pragma once

namespace korven {

// Writes one line per stack frame to `fd`: its number and return address.
// Walks the frame-pointer chain and writes with write(2) alone, so it is safe
// inside a signal handler. It stops at the first frame that looks wrong.
void writeBacktrace(int fd);

}  // namespace korven
