#include "match/earlier_result.h"

#include <algorithm>
#include <array>

#include "dataset/limits.h"
#include "encoding/key_forms.h"
#include "format/text.h"
#include "match/result_texts.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

// The line of `text` that begins at `at`, without its LF; `at` moves past
// it. Nothing when no LF ends it.
std::optional<std::string_view> nextLine(std::string_view text,
                                         std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return line;
}

// The file name in `path`: after its last folder separator.
std::string_view fileNameIn(std::string_view path) {
  return path.substr(fileNameStart(path));
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameFileName(std::string_view a, std::string_view b) {
  if (!FILE_NAMES_IGNORE_ASCII_CASE) return a == b;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return lowerAscii(x) == lowerAscii(y);
  });
}

}  // namespace

std::optional<EarlierResult> earlierResultIn(std::string_view start) {
  if (start.starts_with(BYTE_ORDER_MARK)) {
    start.remove_prefix(BYTE_ORDER_MARK.size());
  }
  std::size_t at = 0;
  const auto title = nextLine(start, at);
  if (!title || title->size() != RESULT_TITLE.size() + 1 ||
      (*title)[0] != BLANK || !title->ends_with(RESULT_TITLE)) {
    return std::nullopt;
  }
  std::optional<std::string_view> line;
  for (int skipped = 2; skipped <= 5; ++skipped) {
    line = nextLine(start, at);
    if (!line) return std::nullopt;
  }
  // Line 5: a blank, the label, the name in a field of blanks.
  if (line->empty() || (*line)[0] != BLANK) return std::nullopt;
  std::array<char, NAME_B_LABEL.size()> room;
  const std::optional<std::size_t> cp932 = toCodePage932(NAME_B_LABEL, room);
  const std::string_view label932(room.data(), cp932.value_or(0));
  std::string_view rest = line->substr(1);
  TextEncoding encoding = TextEncoding::Utf8;
  if (rest.starts_with(NAME_B_LABEL)) {
    rest.remove_prefix(NAME_B_LABEL.size());
  } else if (!label932.empty() && rest.starts_with(label932)) {
    rest.remove_prefix(label932.size());
    encoding = TextEncoding::ShiftJis;
  } else {
    return std::nullopt;
  }
  return EarlierResult{fileNameIn(withoutTrailingBlanks(rest)), encoding};
}

bool madeFromAnotherB(const EarlierResult& earlier, std::string_view nameB) {
  const std::string_view name = fileNameIn(withoutTrailingBlanks(nameB));
  if (sameFileName(earlier.fileNameB, name)) return false;
  if (earlier.encoding != TextEncoding::ShiftJis) return true;
  // A name typed in UTF-8 stands in code page 932 in such a header.
  std::array<char, NAME_WIDTH> converted;
  const std::optional<std::size_t> length = name.size() <= converted.size()
                                                ? toCodePage932(name, converted)
                                                : std::nullopt;
  return !length ||
         !sameFileName(earlier.fileNameB, {converted.data(), *length});
}

std::string_view shownFileNameB(const EarlierResult& earlier,
                                std::span<char> room) {
  const std::string_view name =
      earlier.fileNameB.substr(0, room.size() / KEY_FORM_BYTES_PER_BYTE);
  return {room.data(), showKey(name, earlier.encoding, room)};
}

}  // namespace korven
