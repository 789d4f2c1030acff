#include "textio/text.h"

#include <algorithm>
#include <cstring>

namespace korven {

namespace {
constexpr std::uint64_t BLANK_WORD = 0x2020202020202020ULL;
}

int trimmedLength(std::span<const char> bytes) {
  // Fields and lines are mostly blank filler at their end: skip it a word at
  // a time, then finish byte by byte.
  std::size_t end = bytes.size();
  while (end >= sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + end - sizeof word, sizeof word);
    if (word != BLANK_WORD) break;
    end -= sizeof word;
  }
  while (end > 0 && bytes[end - 1] == BLANK) --end;
  return static_cast<int>(end);
}

void fillBlanks(std::span<char> bytes) {
  std::memset(bytes.data(), BLANK, bytes.size());
}

void copyPadded(std::string_view from, std::span<char> to) {
  const std::size_t kept = std::min(from.size(), to.size());
  std::memcpy(to.data(), from.data(), kept);
  std::memset(to.data() + kept, BLANK, to.size() - kept);
}

}  // namespace korven
