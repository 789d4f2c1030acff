#include "textio/output_buffer.h"

#include <cstring>

namespace korven {

void OutputBuffer::flush() {
  if (used_ == 0) return;
  // Empty the buffer before the write: a target that ends the run on a
  // failed write must not find the same bytes pending again.
  const std::size_t length = used_;
  used_ = 0;
  target_.writeOut({bytes_.data(), length});
}

}  // namespace korven
