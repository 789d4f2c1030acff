// How an answer at a prompt names a file.
#pragma once

#include <span>
#include <string_view>

namespace korven {

// How quotes around an answer are read.
enum class AnswerQuoting {
  // One enclosing pair of '"' or '\'' goes.
  EnclosingPair,
  // As EnclosingPair, and an answer that is one single-quoted shell word,
  // '…' with '\'' for each quote inside (as POSIX terminals paste a
  // dropped file), names what the word stands for.
  ShellWords,
};

// The reading of the system the program runs on.
AnswerQuoting answerQuotingOfThisSystem();

// The file name an answer gives: the answer without its trailing blanks;
// when that is at least two bytes long and its first and last bytes are
// both '"' or both '\'', only the bytes between them, again without
// trailing blanks. Dropping a file onto a console window types its path in
// such quotes. Leading blanks stay part of the name, and before a quote
// they keep the quotes too. With ShellWords, a single-quoted answer whose
// quotes inside all stand in '\'' has each '\'' read as one quote; the
// name is then rewritten in place, in `answer`.
std::string_view nameInAnswer(
    std::span<char> answer,
    AnswerQuoting quoting = answerQuotingOfThisSystem());

}  // namespace korven
