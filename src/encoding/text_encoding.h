// Telling which encoding a data set's text is in, and writing the program's
// own UTF-8 texts in code page 932 (Shift_JIS as Windows has it) for a data
// set that is in Shift_JIS.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace korven {

enum class TextEncoding { Ascii, Utf8, ShiftJis, Unknown };

// The bytes that may begin a UTF-8 file to say that it is one: dropped from
// a data file, written before a result for such data.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The encoding of `text`, the rows of one data set one after the other,
// from a file that began with a byte order mark or not. Each row ends with
// an ASCII byte (its last comma), so that no character runs on from one row
// into the next.
//  - Ascii: no byte is 0x80 or above (also when the text is empty).
//  - Utf8: some byte is, and the text is valid UTF-8 or its file began with
//    a byte order mark, which only a UTF-8 file has (a damaged character
//    does not make such a file Shift_JIS).
//  - ShiftJis: the text is not valid UTF-8, and every byte from 0x80 up
//    belongs to a Shift_JIS character: a lead byte 0x81-0x9F or 0xE0-0xFC
//    with a trail byte 0x40-0x7E or 0x80-0xFC after it, or a single byte
//    0xA1-0xDF.
//  - Unknown: neither.
TextEncoding encodingOf(std::string_view text,
                        bool beganWithByteOrderMark = false);

// One character of a text as its encoding reads it.
struct DecodedCharacter {
  char32_t scalar;     // what it reads as, when `decoded`
  std::size_t length;  // its bytes, at least 1
  bool decoded;        // false for bytes that read as nothing
};

// The character at `at` (before the end of `text`) read in `encoding`:
// Shift_JIS through code page 932, every other encoding as UTF-8. A byte
// that begins no character there (in Shift_JIS also a lead byte whose code
// with the next byte has none) reads as nothing, alone; the next byte is
// read on its own.
DecodedCharacter decodeCharacterAt(std::string_view text, std::size_t at,
                                   TextEncoding encoding);

// Whether `bytes` is well-formed UTF-8: no overlong form, no surrogate
// (U+D800 to U+DFFF), nothing above U+10FFFF and no sequence cut short at
// the end. An empty text is valid.
bool isValidUtf8(std::string_view bytes);

// Writes the UTF-8 text `utf8` into `out` in code page 932 and returns the
// number of bytes written. ASCII is written unchanged. Returns nothing, with
// `out` partly written, when `utf8` is not valid UTF-8, when a character has
// no code in code page 932, or when `out` is too small.
// The output is never longer than the input: a 1-byte UTF-8 character has a
// 1-byte code, a 2- or 3-byte one a code of at most 2 bytes, and a 4-byte
// one (beyond U+FFFF) has none. So `out` as large as `utf8` always suffices.
std::optional<std::size_t> toCodePage932(std::string_view utf8,
                                         std::span<char> out);

}  // namespace korven
