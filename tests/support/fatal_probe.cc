// A program that installs korven's fatal report and then fails as asked:
// the end-to-end tests of the report for faults that no other process can
// cause (on Windows no signal can be sent at all). With "unreported" after
// the fault it fails without the report, as the processor itself handles
// the fault: not every processor traps each of them.
#include <cstdlib>
#include <string_view>

#include "platform/process.h"
#include "run/fatal_signal.h"

namespace {

// Volatile, so that the compiler neither knows nor folds them.
volatile int seven = 7;
volatile int zero = 0;
volatile int noDepthLimit = -1;

// Recurses until the stack is gone; the volatile array keeps each frame.
int overflowStack(int depth) {
  if (depth == noDepthLimit) return 0;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return overflowStack(depth + 1) + frame[0];
}

}  // namespace

// In a sanitizer build the sanitizers would catch the faults first; the
// report under test is the program's own. The sanitizer runtime asks for
// this function by its name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:"
         "handle_abort=0";
}

int main(int argc, char** argv) {
  korven::startProcess();
  const std::string_view fault = argc > 1 ? argv[1] : "";
  const bool reported = argc < 3 || std::string_view(argv[2]) != "unreported";
  if (reported) korven::installFatalSignalReport();
  if (fault == "access") return *static_cast<volatile int*>(nullptr);
  if (fault == "divide") return seven / zero;
  if (fault == "illegal") __builtin_trap();
  if (fault == "abort") std::abort();
  if (fault == "stack") return overflowStack(0);
  return 0;
}
