// The buffers through which the result file and console output that is a
// regular file are written. What writes into them is a piece sink
// (format/piece_sink.h).
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "format/piece_sink.h"

namespace korven {

// Where a buffer's bytes finally go.
class ByteTarget {
 public:
  virtual void writeOut(std::string_view bytes) = 0;

 protected:
  ~ByteTarget() = default;
};

// Collects pieces and writes them out to its target in large writes:
//  - a piece that does not fit into what is left makes the buffer be written
//    out first;
//  - a piece of more than `WriteOutAt` bytes that finds the buffer empty is
//    written directly;
//  - at the end of a line the buffer is written out once `WriteOutAt` or more
//    bytes wait in it.
// Whatever remains is written out by flush(). The bytes it collects in are
// lent to it by its owner.
template <std::size_t Capacity, std::size_t WriteOutAt>
class BasicOutputBuffer {
 public:
  static constexpr std::size_t CAPACITY = Capacity;
  static constexpr std::size_t WRITE_OUT_AT = WriteOutAt;

  BasicOutputBuffer(ByteTarget& target, std::span<char, CAPACITY> bytes)
      : target_(target), bytes_(bytes) {}

  void put(std::string_view piece, bool endsLine) {
    if (piece.size() > CAPACITY - used_) flush();
    if (used_ == 0 && piece.size() > WRITE_OUT_AT) {
      target_.writeOut(piece);
    } else {
      std::memcpy(bytes_.data() + used_, piece.data(), piece.size());
      used_ += piece.size();
    }
    if (endsLine && used_ >= WRITE_OUT_AT) flush();
  }
  void flush() {
    if (used_ == 0) return;
    // Empty the buffer before the write: a target that ends the run on a
    // failed write must not find the same bytes pending again.
    const std::size_t length = used_;
    used_ = 0;
    target_.writeOut({bytes_.data(), length});
  }
  // Drops what is pending without writing it.
  void discard() { used_ = 0; }

 private:
  ByteTarget& target_;
  std::span<char, CAPACITY> bytes_;
  std::size_t used_ = 0;
};

// Console output that is a regular file: 8192 bytes, written out at the end
// of a line once 4096 wait.
using OutputBuffer = BasicOutputBuffer<8192, 4096>;

// The result file: written out in pieces of 64 KiB.
using ResultBuffer = BasicOutputBuffer<65536, 65536>;

}  // namespace korven
