// Two forms of a data set's key besides its bytes: the normalized form, in
// which keys that differ only in how they are written are equal, and the
// form the console shows.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "encoding/text_encoding.h"

namespace korven {

// Each byte of a key gives at most this many bytes of either form (a
// half-width katakana, one byte in Shift_JIS, takes three in UTF-8).
inline constexpr std::size_t KEY_FORM_BYTES_PER_BYTE = 3;

// Writes the normalized form of `key`, in `encoding`, at the start of `out`
// (room for KEY_FORM_BYTES_PER_BYTE bytes a byte of `key`) and returns its
// length. The key is read as decodeCharacterAt reads it, then
//  1. a full-width form U+FF01-U+FF5E becomes its ASCII character
//     U+0021-U+007E, an ideographic space U+3000 or a no-break space U+00A0
//     a blank, a letter a-z its capital A-Z;
//  2. blanks and tabs at both ends go;
//  3. one pair of double quotes that encloses all the rest goes, and step 2
//     again;
//  4. "0"s at the start go while at least one character follows.
// The form is UTF-8, and each byte that reads as nothing is 0xFF (which no
// UTF-8 holds) and that byte: two forms are equal exactly when their keys
// read as the same characters after these steps, bytes that read as nothing
// standing for themselves.
std::size_t normalizeKey(std::string_view key, TextEncoding encoding,
                         std::span<char> out);

// Whether normalizeKey may give `key` other bytes than its own: true when
// the key begins with a byte up to "0", ends with one up to the blank, or
// holds a byte from "a" up (so for a key of one "0" and for every key
// beyond ASCII too). When it is false, normalizeKey gives the key its own
// bytes in every encoding; so for an empty key. A quick look, for a pass
// that can skip keys that stay as they are.
bool normalizingMayChange(std::string_view key);

// Writes `key`, in `encoding`, at the start of `out` (room as for
// normalizeKey) as the console shows it, and returns its length: in UTF-8,
// with a question mark for each control character (U+0000-U+001F,
// U+007F-U+009F) and each byte that reads as nothing, so that no data can
// drive a terminal.
std::size_t showKey(std::string_view key, TextEncoding encoding,
                    std::span<char> out);

}  // namespace korven
