#include "platform/unicode_text.h"

namespace korven {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t putUtf8(char32_t scalar, std::span<char> out) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (scalar < 0x80) {
    out[0] = byte(scalar);
    return 1;
  }
  if (scalar < 0x800) {
    out[0] = byte(0xC0 | (scalar >> 6));
    out[1] = byte(0x80 | (scalar & 0x3F));
    return 2;
  }
  if (scalar < 0x10000) {
    out[0] = byte(0xE0 | (scalar >> 12));
    out[1] = byte(0x80 | ((scalar >> 6) & 0x3F));
    out[2] = byte(0x80 | (scalar & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (scalar >> 18));
  out[1] = byte(0x80 | ((scalar >> 12) & 0x3F));
  out[2] = byte(0x80 | ((scalar >> 6) & 0x3F));
  out[3] = byte(0x80 | (scalar & 0x3F));
  return 4;
}

std::size_t Utf16ToUtf8::convert(std::span<const char16_t> units,
                                 std::span<char> out) {
  std::size_t written = 0;
  for (const char16_t unit : units) {
    const char16_t high = heldHighSurrogate_;
    heldHighSurrogate_ = 0;
    if (high != 0 && isLowSurrogate(unit)) {
      const char32_t code =
          0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00);
      written += putUtf8(code, out.subspan(written));
      continue;
    }
    if (high != 0)
      written += putUtf8(REPLACEMENT_CHARACTER, out.subspan(written));
    if (isHighSurrogate(unit)) {
      heldHighSurrogate_ = unit;
    } else if (isLowSurrogate(unit)) {
      written += putUtf8(REPLACEMENT_CHARACTER, out.subspan(written));
    } else {
      written += putUtf8(unit, out.subspan(written));
    }
  }
  return written;
}

}  // namespace korven
