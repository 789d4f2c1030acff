#include "textio/output_buffer.h"

#include <cstring>

namespace korven {

void OutputBuffer::put(std::string_view piece, bool endsLine) {
  if (piece.size() > CAPACITY - used_) flush();
  if (used_ == 0 && piece.size() > WRITE_OUT_AT) {
    target_.writeOut(piece);
  } else {
    std::memcpy(bytes_.data() + used_, piece.data(), piece.size());
    used_ += piece.size();
  }
  if (endsLine && used_ >= WRITE_OUT_AT) flush();
}

void OutputBuffer::flush() {
  if (used_ == 0) return;
  // Empty the buffer before the write: a target that ends the run on a
  // failed write must not find the same bytes pending again.
  const std::size_t length = used_;
  used_ = 0;
  target_.writeOut({bytes_.data(), length});
}

}  // namespace korven
