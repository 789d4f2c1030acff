#include "textio/backtrace.h"

#include <cstdint>

#include "textio/system_calls.h"

namespace korven {

namespace {

constexpr int MAX_FRAMES = 64;
// A caller's frame lies above its callee's, and not absurdly far above.
constexpr std::uintptr_t MAX_FRAME_SIZE = 1 << 20;

// "#12 0x00007f...": frame number and address, built in a local buffer.
void writeFrameLine(int fd, int number, std::uintptr_t address) {
  char line[48];
  int length = 0;
  line[length++] = '#';
  if (number >= 10) line[length++] = static_cast<char>('0' + number / 10);
  line[length++] = static_cast<char>('0' + number % 10);
  line[length++] = ' ';
  line[length++] = '0';
  line[length++] = 'x';
  for (int shift = 60; shift >= 0; shift -= 4) {
    line[length++] = "0123456789abcdef"[(address >> shift) & 0xF];
  }
  line[length++] = '\n';
  writeRaw(fd, line, static_cast<unsigned long>(length));
}

}  // namespace

__attribute__((noinline)) void writeBacktrace(int fd) {
  auto* frame = static_cast<std::uintptr_t*>(__builtin_frame_address(0));
  for (int number = 0; number < MAX_FRAMES && frame != nullptr; ++number) {
    const std::uintptr_t returnAddress = frame[1];
    if (returnAddress == 0) break;
    writeFrameLine(fd, number, returnAddress);
    // A saved frame pointer is an address kept as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    auto* caller = reinterpret_cast<std::uintptr_t*>(frame[0]);
    const auto here = reinterpret_cast<std::uintptr_t>(frame);
    const auto there = reinterpret_cast<std::uintptr_t>(caller);
    if (there <= here || there - here > MAX_FRAME_SIZE ||
        there % alignof(std::uintptr_t) != 0) {
      break;
    }
    frame = caller;
  }
}

}  // namespace korven
