#include "run/answer.h"

#include "format/text.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

// What a quote inside a single-quoted shell word is written as: the word
// ends, an escaped quote, the word goes on.
constexpr std::string_view ESCAPED_QUOTE = "'\\''";

// Whether every quote in `inside` (the bytes between a word's two single
// quotes) begins an ESCAPED_QUOTE.
bool isShellWordInside(std::string_view inside) {
  for (std::size_t at = inside.find('\''); at != std::string_view::npos;
       at = inside.find('\'', at + ESCAPED_QUOTE.size())) {
    if (inside.substr(at, ESCAPED_QUOTE.size()) != ESCAPED_QUOTE) return false;
  }
  return true;
}

// `inside` with each ESCAPED_QUOTE made one quote, written over itself.
std::string_view unescapeInPlace(std::span<char> answer,
                                 std::string_view inside) {
  char* const start = answer.data() + (inside.data() - answer.data());
  std::size_t written = 0;
  for (std::size_t at = 0; at < inside.size();) {
    const bool escaped = inside.substr(at).starts_with(ESCAPED_QUOTE);
    start[written++] = inside[at];
    at += escaped ? ESCAPED_QUOTE.size() : 1;
  }
  return {start, written};
}

}  // namespace

AnswerQuoting answerQuotingOfThisSystem() {
  return TERMINALS_PASTE_SHELL_WORDS ? AnswerQuoting::ShellWords
                                     : AnswerQuoting::EnclosingPair;
}

std::string_view nameInAnswer(std::span<char> answer, AnswerQuoting quoting) {
  const std::string_view name = withoutTrailingBlanks(viewOf(answer));
  const bool quoted = name.size() >= 2 &&
                      (name.front() == '"' || name.front() == '\'') &&
                      name.back() == name.front();
  if (!quoted) return name;
  const std::string_view inside = name.substr(1, name.size() - 2);
  if (quoting == AnswerQuoting::ShellWords && name.front() == '\'' &&
      isShellWordInside(inside)) {
    return withoutTrailingBlanks(unescapeInPlace(answer, inside));
  }
  return withoutTrailingBlanks(inside);
}

}  // namespace korven
