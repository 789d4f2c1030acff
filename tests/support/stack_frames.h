// What follows the head of a report's backtrace block: frame lines, or,
// where the system gives the program no stack frames (a build without
// <execinfo.h>, as the build's KORVEN_STACK_FRAMES tells), the one line
// that says so.
#pragma once

#include <string>
#include <string_view>

namespace korven::testing {

#if KORVEN_STACK_FRAMES
inline constexpr bool HAS_STACK_FRAMES = true;
#else
inline constexpr bool HAS_STACK_FRAMES = false;
#endif

inline constexpr const char* NO_STACK_FRAMES_LINE =
    "(no stack frames can be had on this system)\n";

// The start of the block's body: a frame line's "#", or the whole line.
inline std::string backtraceStart() {
  return HAS_STACK_FRAMES ? "#" : NO_STACK_FRAMES_LINE;
}

// Standard error of a run that a signal ended, without the line that
// qemu-user writes after the program's own when it runs a program built for
// another processor and a signal ends it ("qemu: uncaught target signal 11
// (Segmentation fault) - core dumped"): the emulator's words, not the
// program's.
inline std::string withoutEmulatorSignalLine(std::string errors) {
  constexpr std::string_view QEMU_LINE = "qemu: uncaught target signal ";
  const std::size_t lineStart =
      errors.size() < 2 ? 0 : errors.rfind('\n', errors.size() - 2) + 1;
  if (std::string_view(errors).substr(lineStart).starts_with(QEMU_LINE))
    errors.erase(lineStart);
  return errors;
}

}  // namespace korven::testing
