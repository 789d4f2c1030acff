// The encodings of a text restated a byte at a time from their
// definitions, for the tests and the fuzz target of the encoding scan.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "encoding/text_encoding.h"

namespace korven::testing {

// The length of the well-formed UTF-8 character at `at`, or 0.
inline std::size_t utf8CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t scalar = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    scalar = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    scalar = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    scalar = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = at + 1; i < at + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    scalar = scalar << 6 | (byte(i) & 0x3F);
  }
  constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (scalar < LEAST[length] || scalar > 0x10FFFF) return 0;
  if (scalar >= 0xD800 && scalar <= 0xDFFF) return 0;
  return length;
}

inline bool utf8ByDefinition(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8CharacterAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

inline bool shiftJisByDefinition(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char first = byte(at);
    if (first < 0x80 || (first >= 0xA1 && first <= 0xDF)) {
      ++at;
      continue;
    }
    const bool lead =
        (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC);
    if (!lead || at + 1 == text.size()) return false;
    const unsigned char trail = byte(at + 1);
    if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return false;
    at += 2;
  }
  return true;
}

inline TextEncoding encodingByDefinition(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char byte) {
    return static_cast<unsigned char>(byte) < 0x80;
  });
  if (ascii) return TextEncoding::Ascii;
  if (utf8ByDefinition(text)) return TextEncoding::Utf8;
  if (shiftJisByDefinition(text)) return TextEncoding::ShiftJis;
  return TextEncoding::Unknown;
}

}  // namespace korven::testing
