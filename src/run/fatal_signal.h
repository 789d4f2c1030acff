// The fatal-signal report.
#pragma once

namespace korven {

// Installs a handler for SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS,
// SIGSEGV, SIGSYS, SIGXCPU and SIGXFSZ. On such a signal it writes the
// signal's name and description and a backtrace to standard error, restores
// the default action and raises the signal again, so that the process ends
// as that action says. Nothing is closed or written out then. Every other
// signal keeps its default action.
void installFatalSignalReport();

}  // namespace korven
