#include "run/answer.h"

#include "format/text.h"

namespace korven {

std::string_view nameInAnswer(std::span<const char> answer) {
  const std::string_view name = withoutTrailingBlanks(viewOf(answer));
  const bool quoted = name.size() >= 2 &&
                      (name.front() == '"' || name.front() == '\'') &&
                      name.back() == name.front();
  if (!quoted) return name;
  return withoutTrailingBlanks(name.substr(1, name.size() - 2));
}

}  // namespace korven
