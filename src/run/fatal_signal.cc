#include "run/fatal_signal.h"

#include <array>

#include "platform/process.h"
#include "platform/system_calls.h"
#include "report/backtrace.h"

namespace korven {

namespace {

struct FatalText {
  FatalEvent event;
  std::string_view name;
  std::string_view description;
};

constexpr std::array<FatalText, 10> FATAL_TEXTS = {{
    {FatalEvent::Quit, "SIGQUIT", "Terminal quit signal"},
    {FatalEvent::IllegalInstruction, "SIGILL", "Illegal instruction"},
    {FatalEvent::Trap, "SIGTRAP", "Trace/breakpoint trap"},
    {FatalEvent::Abort, "SIGABRT", "Process abort signal"},
    {FatalEvent::ArithmeticError, "SIGFPE",
     "Floating-point exception - erroneous arithmetic operation"},
    {FatalEvent::BusError, "SIGBUS",
     "Access to an undefined portion of a memory object"},
    {FatalEvent::SegmentationFault, "SIGSEGV",
     "Segmentation fault - invalid memory reference"},
    {FatalEvent::BadSystemCall, "SIGSYS", "Bad system call"},
    {FatalEvent::CpuTimeLimit, "SIGXCPU", "CPU time limit exceeded"},
    {FatalEvent::FileSizeLimit, "SIGXFSZ", "File size limit exceeded"},
}};

// Runs inside a signal handler: writes with writeRaw alone.
void reportFatalEvent(FatalEvent event) {
  for (const FatalText& fatal : FATAL_TEXTS) {
    if (fatal.event != event) continue;
    writeRaw(STANDARD_ERROR, "\nProgram received signal ");
    writeRaw(STANDARD_ERROR, fatal.name);
    writeRaw(STANDARD_ERROR, ": ");
    writeRaw(STANDARD_ERROR, fatal.description);
    writeRaw(STANDARD_ERROR, ".\n\nBacktrace for this error:\n");
  }
  writeBacktrace(STANDARD_ERROR);
}

}  // namespace

void installFatalSignalReport() { onFatalEvent(reportFatalEvent); }

}  // namespace korven
