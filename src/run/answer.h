// How an answer at a prompt names a file.
#pragma once

#include <span>
#include <string_view>

namespace korven {

// The file name an answer gives: the answer without its trailing blanks;
// when that is at least two bytes long and its first and last bytes are
// both '"' or both '\'', only the bytes between them, again without
// trailing blanks. Dropping a file onto a console window types its path in
// such quotes. Leading blanks stay part of the name, and before a quote
// they keep the quotes too.
std::string_view nameInAnswer(std::span<const char> answer);

}  // namespace korven
