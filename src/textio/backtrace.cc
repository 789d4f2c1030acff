#include "textio/backtrace.h"

#include <execinfo.h>

#include <array>
#include <cstdint>

#include "textio/report_texts.h"
#include "textio/system_calls.h"

namespace korven {

namespace {

constexpr int MAX_FRAMES = 64;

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
  // The unwinder reads the unwind tables, so it also finds its way out of a
  // signal handler into the code that the signal interrupted.
  std::array<void*, MAX_FRAMES + 1> frames;
  const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
  // Frame 0 is this function itself.
  if (count <= 1) {
    writeRaw(fd, NoBacktraceText.data(), NoBacktraceText.size());
    writeRaw(fd, "\n", 1);
    return;
  }
  for (int number = 1; number < count; ++number) {
    writeFrameLine(fd, number - 1,
                   reinterpret_cast<std::uintptr_t>(
                       frames[static_cast<std::size_t>(number)]));
  }
}

}  // namespace korven
