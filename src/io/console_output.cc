#include "io/console_output.h"

#include "platform/system_calls.h"

namespace korven {

void ConsoleOutput::takePiece(std::string_view piece, bool endsLine) {
  if (mode_ == Mode::Unknown) {
    FileStatus status;
    const bool regular = systemCalls().fstat(fd_, &status) == 0 &&
                         status.kind == FileKind::Regular;
    mode_ = regular ? Mode::Buffered : Mode::Direct;
  }
  if (!piece.empty()) lineOpen_ = piece.back() != '\n';
  if (mode_ == Mode::Direct) {
    writeOut(piece);
  } else {
    buffer_.put(piece, endsLine);
  }
}

void ConsoleOutput::writeOut(std::string_view bytes) {
  (void)writeFully(fd_, bytes);
}

ConsoleOutput& consoleOutput() {
  static ConsoleOutput console(STANDARD_OUTPUT);
  return console;
}

}  // namespace korven
