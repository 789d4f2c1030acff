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
// Beyond Unicode: stands for a byte that reads as nothing, or for none.
constexpr char32_t NO_CHARACTER = 0x110000;

constexpr bool takes(KeySteps steps, KeyStep step) {
  return (steps & stepBit(step)) != 0;
}

// The character that stands for `scalar` in a key normalized by `steps`.
constexpr char32_t normalCharacter(char32_t scalar,
                                   KeySteps steps = EVERY_KEY_STEP) {
  if (takes(steps, KeyStep::FullWidth) && scalar >= FULL_WIDTH_FIRST &&
      scalar <= FULL_WIDTH_LAST)
    scalar -= FULL_WIDTH_OFFSET;
  if (takes(steps, KeyStep::Blanks) &&
      (scalar == IDEOGRAPHIC_SPACE || scalar == NO_BREAK_SPACE))
    return ' ';
  if (takes(steps, KeyStep::LetterCase) && scalar >= 'a' && scalar <= 'z')
    return scalar - ('a' - 'A');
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
                         std::span<char> out, KeySteps steps) {
  // Each character in its normal form, then the ends cut off that form.
  const bool foldCase = takes(steps, KeyStep::LetterCase);
  std::size_t length = 0;
  for (std::size_t at = 0; at < key.size();) {
    // ASCII, most keys' only characters, stands for itself in every
    // encoding.
    if (const auto byte = static_cast<unsigned char>(key[at]); byte < 0x80) {
      out[length++] = foldCase ? ASCII_NORMAL[byte] : key[at];
      ++at;
      continue;
    }
    const DecodedCharacter character = decodeCharacterAt(key, at, encoding);
    if (character.decoded) {
      length += putUtf8(normalCharacter(character.scalar, steps),
                        out.subspan(length));
    } else {
      out[length++] = UNREAD_BYTE;
      out[length++] = key[at];
    }
    at += character.length;
  }
  const bool trims = takes(steps, KeyStep::Blanks);
  std::string_view form(out.data(), length);
  if (trims) form = trimmed(form);
  if (takes(steps, KeyStep::Quotes) && form.size() >= 2 &&
      form.front() == '"' && form.back() == '"') {
    form = form.substr(1, form.size() - 2);
    if (trims) form = trimmed(form);
  }
  if (takes(steps, KeyStep::Zeros)) {
    while (form.size() >= 2 && form.front() == '0') form.remove_prefix(1);
  }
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

KeySteps stepsThatMayChange(std::string_view key, TextEncoding encoding) {
  KeySteps steps = 0;
  // Each character as the other steps leave it: a full-width form as its
  // ASCII character, U+3000 and U+00A0 as a blank.
  char32_t first = NO_CHARACTER;
  char32_t last = NO_CHARACTER;
  bool beforeTheFirstOther = true;  // of a blank, a tab or a quote
  for (std::size_t at = 0; at < key.size();) {
    char32_t c = static_cast<unsigned char>(key[at]);
    if (c < 0x80) {
      ++at;  // ASCII stands for itself in every encoding
    } else {
      const DecodedCharacter character = decodeCharacterAt(key, at, encoding);
      at += character.length;
      c = character.decoded ? character.scalar : NO_CHARACTER;
    }
    if (c >= FULL_WIDTH_FIRST && c <= FULL_WIDTH_LAST) {
      steps |= stepBit(KeyStep::FullWidth);
      c -= FULL_WIDTH_OFFSET;
    }
    if (c == IDEOGRAPHIC_SPACE || c == NO_BREAK_SPACE) {
      steps |= stepBit(KeyStep::Blanks);
      c = ' ';
    }
    // Blanks inside quotes are cut after the quotes go.
    if (c == '"') steps |= stepBit(KeyStep::Quotes) | stepBit(KeyStep::Blanks);
    if (c >= 'a' && c <= 'z') steps |= stepBit(KeyStep::LetterCase);
    // The zeros that go are those at the start of what the other steps
    // leave: after the blanks, tabs and quotes at the start.
    if (beforeTheFirstOther && c != ' ' && c != '\t' && c != '"') {
      beforeTheFirstOther = false;
      if (c == '0') steps |= stepBit(KeyStep::Zeros);
    }
    if (first == NO_CHARACTER) first = c;
    last = c;
  }
  if (first == ' ' || first == '\t' || last == ' ' || last == '\t')
    steps |= stepBit(KeyStep::Blanks);
  return steps;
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
