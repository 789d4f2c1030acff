// The encoding scan of a data set and the encoder into code page 932.
#include "encoding/text_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/cp932_table.h"

namespace korven {

namespace {

constexpr unsigned char byteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080U;
constexpr std::size_t WORD = sizeof(std::uint64_t);

// The WORD bytes from `at`, in the machine's byte order.
std::uint64_t wordAt(std::string_view bytes, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return word;
}

// Whether no byte is from 0x80 up. The bytes are ORed eight at a time, the
// last eight overlapping the ones before when the length is no multiple of
// eight: an ASCII data set, the common one, then costs one load for every
// eight bytes (compilers make it fewer, a vector at a time).
bool isAscii(std::string_view bytes) {
  if (bytes.size() < WORD) {
    unsigned seen = 0;
    for (const char byte : bytes) seen |= static_cast<unsigned char>(byte);
    return seen < 0x80;
  }
  std::uint64_t seen = wordAt(bytes, bytes.size() - WORD);
  for (std::size_t at = 0; at + WORD <= bytes.size(); at += WORD)
    seen |= wordAt(bytes, at);
  return (seen & HIGH_BITS) == 0;
}

// The place, in the order of the text, of the first byte that `high` marks
// (by its high bit) in a word that wordAt loaded.
std::size_t firstMarkedByte(std::uint64_t high) {
  const int bits = std::endian::native == std::endian::little
                       ? std::countr_zero(high)
                       : std::countl_zero(high);
  return static_cast<std::size_t>(bits) / 8;
}

// The position of the first byte from 0x80 up at or after `at`, or the
// end: the ASCII between the characters is skipped a word at a time.
std::size_t nextHighByte(std::string_view bytes, std::size_t at) {
  for (; bytes.size() - at >= WORD; at += WORD) {
    const std::uint64_t high = wordAt(bytes, at) & HIGH_BITS;
    if (high != 0) return at + firstMarkedByte(high);
  }
  while (at < bytes.size() && byteAt(bytes, at) < 0x80) ++at;
  return at;
}

// Four bytes, so that one load fetches a form.
struct alignas(4) Utf8Form {
  std::uint8_t length;  // 0 when no character starts with the byte
  std::uint8_t secondLow = 0x80;
  std::uint8_t secondHigh = 0xBF;
};

// What a lead byte starts. The narrower ranges of the second byte shut out
// the overlong forms, the surrogates and the scalars above U+10FFFF.
constexpr Utf8Form utf8FormOf(unsigned char lead) {
  if (lead < 0x80) return {1};
  if (lead < 0xC2) return {0};
  if (lead < 0xE0) return {2};
  if (lead == 0xE0) return {3, 0xA0};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead < 0xF0) return {3};
  if (lead == 0xF0) return {4, 0x90};
  if (lead < 0xF4) return {4};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0};
}

// The forms of all 256 lead bytes, looked up rather than worked out for
// every character.
constexpr std::array<Utf8Form, 256> UTF8_FORMS = [] {
  std::array<Utf8Form, 256> forms{};
  for (std::size_t lead = 0; lead < forms.size(); ++lead)
    forms[lead] = utf8FormOf(static_cast<unsigned char>(lead));
  return forms;
}();

constexpr bool isContinuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

// The length of the UTF-8 character at `at`, or 0 when no valid character
// starts there.
constexpr std::size_t utf8LengthAt(std::string_view bytes, std::size_t at) {
  const Utf8Form form = UTF8_FORMS[byteAt(bytes, at)];
  const std::size_t length = form.length;
  if (length < 2) return length;
  if (length > bytes.size() - at) return 0;
  const unsigned char second = byteAt(bytes, at + 1);
  if (second < form.secondLow || second > form.secondHigh) return 0;
  if (length >= 3 && !isContinuation(byteAt(bytes, at + 2))) return 0;
  if (length == 4 && !isContinuation(byteAt(bytes, at + 3))) return 0;
  return length;
}

// The scalar of the valid character of `length` bytes at `at`.
constexpr char32_t utf8ScalarAt(std::string_view bytes, std::size_t at,
                                std::size_t length) {
  const unsigned char lead = byteAt(bytes, at);
  if (length == 1) return lead;
  char32_t scalar = lead & (0x7FU >> length);
  for (std::size_t next = at + 1; next < at + length; ++next)
    scalar = (scalar << 6) | (byteAt(bytes, next) & 0x3FU);
  return scalar;
}

constexpr bool isShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

constexpr bool isShiftJisTrail(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

constexpr bool isHalfWidthKatakana(unsigned char byte) {
  return byte >= 0xA1 && byte <= 0xDF;
}

// What a byte can be in Shift_JIS, as bits, looked up once for each byte.
constexpr std::uint8_t SHIFT_JIS_SINGLE = 1;  // ASCII or half-width katakana
constexpr std::uint8_t SHIFT_JIS_LEAD = 2;
constexpr std::uint8_t SHIFT_JIS_TRAIL = 4;

constexpr std::array<std::uint8_t, 256> SHIFT_JIS_ROLES = [] {
  std::array<std::uint8_t, 256> roles{};
  for (std::size_t value = 0; value < roles.size(); ++value) {
    const auto byte = static_cast<unsigned char>(value);
    if (byte < 0x80 || isHalfWidthKatakana(byte))
      roles[value] |= SHIFT_JIS_SINGLE;
    if (isShiftJisLead(byte)) roles[value] |= SHIFT_JIS_LEAD;
    if (isShiftJisTrail(byte)) roles[value] |= SHIFT_JIS_TRAIL;
  }
  return roles;
}();

constexpr bool hasRole(unsigned char byte, std::uint8_t role) {
  return (SHIFT_JIS_ROLES[byte] & role) != 0;
}

// The code page 932 code of `scalar`, or nothing when it has none.
std::optional<std::uint16_t> codePage932CodeOf(char32_t scalar) {
  if (scalar < 0x80) return static_cast<std::uint16_t>(scalar);
  const std::span<const CodePage932Entry> table = codePage932Table();
  const auto found =
      std::lower_bound(table.begin(), table.end(), scalar,
                       [](const CodePage932Entry& entry, char32_t value) {
                         return entry.unicode < value;
                       });
  if (found == table.end() || found->unicode != scalar) return std::nullopt;
  return found->code;
}

// The character that code page 932 reads the code `code` as, if any.
std::optional<char32_t> codePage932CharacterOf(std::uint16_t code) {
  const std::span<const CodePage932Entry> table = codePage932Decodings();
  const auto found =
      std::lower_bound(table.begin(), table.end(), code,
                       [](const CodePage932Entry& entry, std::uint16_t value) {
                         return entry.code < value;
                       });
  if (found == table.end() || found->code != code) return std::nullopt;
  return found->unicode;
}

// The Shift_JIS character at `at`, read through code page 932: a lead and
// a trail byte, or a single byte.
DecodedCharacter shiftJisCharacterAt(std::string_view bytes, std::size_t at) {
  const unsigned char byte = byteAt(bytes, at);
  if (byte < 0x80) return {byte, 1, true};
  if (hasRole(byte, SHIFT_JIS_LEAD) && at + 1 < bytes.size() &&
      hasRole(byteAt(bytes, at + 1), SHIFT_JIS_TRAIL)) {
    const auto code =
        static_cast<std::uint16_t>(byte << 8 | byteAt(bytes, at + 1));
    if (const auto character = codePage932CharacterOf(code))
      return {*character, 2, true};
  } else if (const auto character = codePage932CharacterOf(byte)) {
    return {*character, 1, true};
  }
  return {0, 1, false};
}

// Puts `code` at the start of `out` and returns its length, or 0 when it
// does not fit.
std::size_t putCode(std::uint16_t code, std::span<char> out) {
  const std::size_t length = code < 0x100 ? 1 : 2;
  if (out.size() < length) return 0;
  if (length == 2) out[0] = static_cast<char>(code >> 8);
  out[length - 1] = static_cast<char>(code & 0xFFU);
  return length;
}

// Whether every byte from 0x80 up belongs to a Shift_JIS character, a
// character at a time; the ASCII between the characters is skipped a word
// at a time.
bool isShiftJis(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const unsigned char byte = byteAt(bytes, at);
    if (byte < 0x80) {
      at = nextHighByte(bytes, at);
    } else if (hasRole(byte, SHIFT_JIS_LEAD) && bytes.size() - at >= 2 &&
               hasRole(byteAt(bytes, at + 1), SHIFT_JIS_TRAIL)) {
      at += 2;
    } else if (hasRole(byte, SHIFT_JIS_SINGLE)) {
      ++at;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

TextEncoding encodingOf(std::string_view text, bool beganWithByteOrderMark) {
  if (isAscii(text)) return TextEncoding::Ascii;
  if (beganWithByteOrderMark || isValidUtf8(text)) return TextEncoding::Utf8;
  if (isShiftJis(text)) return TextEncoding::ShiftJis;
  return TextEncoding::Unknown;
}

// A character at a time; the ASCII between the characters is skipped a word
// at a time.
bool isValidUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (byteAt(bytes, at) < 0x80) {
      at = nextHighByte(bytes, at);
      continue;
    }
    const std::size_t length = utf8LengthAt(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

DecodedCharacter decodeCharacterAt(std::string_view text, std::size_t at,
                                   TextEncoding encoding) {
  if (encoding == TextEncoding::ShiftJis) return shiftJisCharacterAt(text, at);
  const std::size_t length = utf8LengthAt(text, at);
  if (length == 0) return {0, 1, false};
  return {utf8ScalarAt(text, at, length), length, true};
}

std::optional<std::size_t> toCodePage932(std::string_view utf8,
                                         std::span<char> out) {
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::size_t length = utf8LengthAt(utf8, at);
    if (length == 0) return std::nullopt;
    const std::optional<std::uint16_t> code =
        codePage932CodeOf(utf8ScalarAt(utf8, at, length));
    if (!code) return std::nullopt;
    const std::size_t codeLength = putCode(*code, out.subspan(written));
    if (codeLength == 0) return std::nullopt;
    written += codeLength;
    at += length;
  }
  return written;
}

}  // namespace korven
