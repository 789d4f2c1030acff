#include "encoding/key_forms.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/unicode_text.h"

namespace korven {

namespace {

constexpr char32_t FULL_WIDTH_FIRST = 0xFF01;  // ！
constexpr char32_t FULL_WIDTH_LAST = 0xFF5E;   // ～
constexpr char32_t FULL_WIDTH_OFFSET = 0xFF01 - 0x21;
constexpr char32_t IDEOGRAPHIC_SPACE = 0x3000;
constexpr char32_t NO_BREAK_SPACE = 0x00A0;
// Marks a byte that reads as nothing in a normalized key.
constexpr char UNREAD_BYTE = '\xFF';

// The character that stands for `scalar` in a normalized key.
constexpr char32_t normalCharacter(char32_t scalar) {
  if (scalar >= FULL_WIDTH_FIRST && scalar <= FULL_WIDTH_LAST)
    scalar -= FULL_WIDTH_OFFSET;
  if (scalar == IDEOGRAPHIC_SPACE || scalar == NO_BREAK_SPACE) return ' ';
  if (scalar >= 'a' && scalar <= 'z') return scalar - ('a' - 'A');
  return scalar;
}

// The normal form of each ASCII character, looked up rather than worked
// out for every byte of a key.
constexpr std::array<char, 0x80> ASCII_NORMAL = [] {
  std::array<char, 0x80> normal{};
  for (std::size_t byte = 0; byte < normal.size(); ++byte) {
    normal[byte] =
        static_cast<char>(normalCharacter(static_cast<char32_t>(byte)));
  }
  return normal;
}();

constexpr bool isBlankOrTab(char byte) { return byte == ' ' || byte == '\t'; }

// `form` without blanks and tabs at either end. In a normalized key every
// byte of a character beyond ASCII is 0x80 or above, so the bytes at the
// ends are looked at alone.
std::string_view trimmed(std::string_view form) {
  while (!form.empty() && isBlankOrTab(form.front())) form.remove_prefix(1);
  while (!form.empty() && isBlankOrTab(form.back())) form.remove_suffix(1);
  return form;
}

// Whether a byte of `key` is 'a' or above.
bool hasByteFromSmallA(std::string_view key) {
  return std::any_of(key.begin(), key.end(), [](char byte) {
    return static_cast<unsigned char>(byte) >= 'a';
  });
}

}  // namespace

std::size_t normalizeKey(std::string_view key, TextEncoding encoding,
                         std::span<char> out) {
  // Each character in its normal form, then the ends cut off that form.
  std::size_t length = 0;
  for (std::size_t at = 0; at < key.size();) {
    // ASCII, most keys' only characters, stands for itself in every
    // encoding.
    if (const auto byte = static_cast<unsigned char>(key[at]); byte < 0x80) {
      out[length++] = ASCII_NORMAL[byte];
      ++at;
      continue;
    }
    const DecodedCharacter character = decodeCharacterAt(key, at, encoding);
    if (character.decoded) {
      length += putUtf8(normalCharacter(character.scalar), out.subspan(length));
    } else {
      out[length++] = UNREAD_BYTE;
      out[length++] = key[at];
    }
    at += character.length;
  }
  std::string_view form = trimmed({out.data(), length});
  if (form.size() >= 2 && form.front() == '"' && form.back() == '"')
    form = trimmed(form.substr(1, form.size() - 2));
  while (form.size() >= 2 && form.front() == '0') form.remove_prefix(1);
  if (form.data() != out.data() && !form.empty())
    std::memmove(out.data(), form.data(), form.size());
  return form.size();
}

bool normalizingMayChange(std::string_view key) {
  if (key.empty()) return false;
  // A blank, a tab, a double quote or a "0" at the start, a blank or a tab
  // at the end, a small letter or a byte beyond ASCII anywhere; a few more
  // bytes are taken along, so that the look is three comparisons.
  return static_cast<unsigned char>(key.front()) <= '0' ||
         static_cast<unsigned char>(key.back()) <= ' ' ||
         hasByteFromSmallA(key);
}

std::size_t showKey(std::string_view key, TextEncoding encoding,
                    std::span<char> out) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < key.size();) {
    const DecodedCharacter character = decodeCharacterAt(key, at, encoding);
    const char32_t scalar = character.scalar;
    const bool control = scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
    if (!character.decoded || control) {
      out[length++] = '?';
    } else {
      length += putUtf8(scalar, out.subspan(length));
    }
    at += character.length;
  }
  return length;
}

}  // namespace korven
