// The fatal-signal report.
#pragma once

namespace korven {

// Has a report written on SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS,
// SIGSEGV, SIGSYS, SIGXCPU and SIGXFSZ (on Windows: on the unhandled
// exception or abort() that stands for one of them): the signal's name and
// description and a backtrace, on standard error. The process then ends as
// the signal's default action says. Nothing is closed or written out then.
// Every other signal keeps its default action.
void installFatalSignalReport();

}  // namespace korven
