// What follows the head of a report's backtrace block: frame lines, or,
// where the system gives the program no stack frames (a build without
// <execinfo.h>, as the build's KORVEN_STACK_FRAMES tells), the one line
// that says so.
#pragma once

#include <string>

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

}  // namespace korven::testing
