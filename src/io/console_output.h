// Console output: the channel on standard output that carries every message.
#pragma once

#include <array>

#include "format/piece_sink.h"
#include "io/output_buffer.h"

namespace korven {

// Hands each piece to the system at once when the output is a terminal, a
// pipe or anything but a regular file, so that a prompt is on the screen
// before the program waits for its answer; collects pieces in an
// OutputBuffer when the output is a regular file. The kind is learned at the
// first piece. Failed writes are not reported: the console is a display, and
// the run goes on without it.
class ConsoleOutput final : public PieceSink, private ByteTarget {
 public:
  explicit ConsoleOutput(int fd) : fd_(fd) {}
  void takePiece(std::string_view piece, bool endsLine) override;
  // Writes out whatever has been collected.
  void flush() { buffer_.flush(); }
  // Whether the last piece left its line open (a prompt waits on it).
  bool lineOpen() const { return lineOpen_; }

 private:
  void writeOut(std::string_view bytes) override;

  enum class Mode { Unknown, Direct, Buffered };
  int fd_;
  Mode mode_ = Mode::Unknown;
  bool lineOpen_ = false;
  std::array<char, OutputBuffer::CAPACITY> bytes_;
  OutputBuffer buffer_{*this, bytes_};
};

// The console output of the run, on standard output.
ConsoleOutput& consoleOutput();

}  // namespace korven
