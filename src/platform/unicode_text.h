// Unicode text forms that need nothing of the system: the encoding rules and
// the Windows console both build on them.
#pragma once

#include <cstddef>
#include <span>

namespace korven {

// Puts the UTF-8 form of `scalar` (at most U+10FFFF, no surrogate) at the
// start of `out`, which has room for its 1 to 4 bytes, and returns its
// length.
std::size_t putUtf8(char32_t scalar, std::span<char> out);

// Turns text read from a Windows console as UTF-16 into UTF-8, one read at a
// time: half of a surrogate pair at the end of a read waits for the rest in
// the next. A unit that pairs with nothing becomes U+FFFD.
class Utf16ToUtf8 {
 public:
  // The most bytes that convert() writes for `units` code units.
  static constexpr std::size_t maxBytesFor(std::size_t units) {
    return 3 * units + 3;
  }
  // Writes the UTF-8 form of `units` to `out`, which has room for
  // maxBytesFor(units.size()) bytes, and returns the bytes written.
  std::size_t convert(std::span<const char16_t> units, std::span<char> out);

 private:
  char16_t heldHighSurrogate_ = 0;
};

}  // namespace korven
