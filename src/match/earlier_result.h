// What a file found at the result's name says of itself, when it is a
// result of this program: the data file B it was made from. So that a
// result made from another B with the same name up to its first dot is not
// replaced.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "encoding/text_encoding.h"

namespace korven {

struct EarlierResult {
  // The file name of its data file B, as its header holds it: the part of
  // the name after the last "/" or "\" (read as characters in `encoding`),
  // without the blanks after it.
  std::string_view fileNameB;
  // How that name reads: ShiftJis (through code page 932) where the header
  // is in code page 932, or where it is in UTF-8 but the name is not;
  // else Utf8.
  TextEncoding encoding;
};

// Reads `start`, the first bytes of a file: a result of this program begins
// (after a byte order mark, if any) with its title line, and its fifth line
// names data file B after the label "データＢ： ", in UTF-8 or in code page
// 932. A spreadsheet that saved the file again may have ended its lines
// with CR LF and filled its rows with commas: each line is taken without a
// CR at its end, and the title line and line 5 without the commas and
// blanks at their end. Nothing for any other file, or a start too short to
// hold five lines.
std::optional<EarlierResult> earlierResultIn(std::string_view start);

// Whether `earlier` was made from a data file B whose file name differs
// from that of `nameB`, this run's B as typed. On every system the file
// name is what follows the last "/" or "\" (or a drive such as "C:"), so
// that a result made on another system compares alike. The names are
// compared as characters: `nameB` read in UTF-8, or in code page 932 when
// it is no UTF-8; bytes that read as nothing compare as themselves; ASCII
// letters without regard to their case where the system's names are so.
bool madeFromAnotherB(const EarlierResult& earlier, std::string_view nameB);

// The file name of `earlier`'s B as the console shows it (in UTF-8,
// characters that could drive a terminal as "?"), written into `room`.
std::string_view shownFileNameB(const EarlierResult& earlier,
                                std::span<char> room);

}  // namespace korven
