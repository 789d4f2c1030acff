#include "report/backtrace.h"

#include <array>
#include <cstdint>

#include "platform/process.h"
#include "report/report_texts.h"

namespace korven {

namespace {

constexpr int MAX_FRAMES = 64;

// "#12 0x00007f...": frame number and address, built in a local buffer.
void writeFrameLine(int fd, int number, std::uintptr_t address) {
  char line[48];
  std::size_t length = 0;
  line[length++] = '#';
  if (number >= 10) line[length++] = static_cast<char>('0' + number / 10);
  line[length++] = static_cast<char>('0' + number % 10);
  line[length++] = ' ';
  line[length++] = '0';
  line[length++] = 'x';
  for (int shift = 60; shift >= 0; shift -= 4) {
    // Widened first: a narrower address cannot be shifted this far.
    line[length++] =
        "0123456789abcdef"[(static_cast<std::uint64_t>(address) >> shift) &
                           0xF];
  }
  line[length++] = '\n';
  writeRaw(fd, {line, length});
}

}  // namespace

void writeBacktrace(int fd) {
  std::array<std::uintptr_t, MAX_FRAMES> frames;
  const int count = captureStackFrames(frames);
  if (count <= 0) {
    writeRaw(fd, NoBacktraceText);
    writeRaw(fd, "\n");
    return;
  }
  for (int number = 0; number < count; ++number) {
    writeFrameLine(fd, number, frames[static_cast<std::size_t>(number)]);
  }
}

}  // namespace korven
