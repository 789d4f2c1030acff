#include "run/fatal_signal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "textio/backtrace.h"
#include "textio/system_calls.h"

namespace korven {

namespace {

struct FatalSignal {
  int number;
  const char* name;
  const char* description;
};

constexpr std::array<FatalSignal, 10> FATAL_SIGNALS = {{
    {SIGQUIT, "SIGQUIT", "Terminal quit signal"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGTRAP, "SIGTRAP", "Trace/breakpoint trap"},
    {SIGABRT, "SIGABRT", "Process abort signal"},
    {SIGFPE, "SIGFPE",
     "Floating-point exception - erroneous arithmetic operation"},
    {SIGBUS, "SIGBUS", "Access to an undefined portion of a memory object"},
    {SIGSEGV, "SIGSEGV", "Segmentation fault - invalid memory reference"},
    {SIGSYS, "SIGSYS", "Bad system call"},
    {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"},
    {SIGXFSZ, "SIGXFSZ", "File size limit exceeded"},
}};

// The handler runs here, so that a stack overflow can still be reported.
alignas(16) char handlerStack[64 * 1024];

void writeText(const char* text) {
  writeRaw(STDERR_FILENO, text, std::strlen(text));
}

// Only async-signal-safe calls from here on: write(2), sigaction, raise.
void reportFatalSignal(int number) {
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    if (fatal.number != number) continue;
    writeText("\nProgram received signal ");
    writeText(fatal.name);
    writeText(": ");
    writeText(fatal.description);
    writeText(".\n\nBacktrace for this error:\n");
  }
  writeBacktrace(STDERR_FILENO);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(number, &defaultAction, nullptr);
  // Blocked until the handler returns; then the default action ends the
  // process. A signal from a faulting instruction arrives again anyway.
  raise(number);
}

}  // namespace

void installFatalSignalReport() {
  stack_t alternate{};
  alternate.ss_sp = handlerStack;
  alternate.ss_size = sizeof handlerStack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = reportFatalSignal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const FatalSignal& fatal : FATAL_SIGNALS) {
    sigaction(fatal.number, &action, nullptr);
  }
}

}  // namespace korven
