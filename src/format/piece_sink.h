// The pieces in which output lines travel from the writers that format them
// to the buffers and the console that take them.
#pragma once

#include <string_view>

namespace korven {

// Receives output a piece at a time. A piece ends with the LF of a line
// (`endsLine`), or is the open line of a prompt, or is part of a line longer
// than the writer's gathering buffer.
class PieceSink {
 public:
  virtual void takePiece(std::string_view piece, bool endsLine) = 0;

 protected:
  ~PieceSink() = default;
};

}  // namespace korven
