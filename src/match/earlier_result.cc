#include "match/earlier_result.h"

#include <array>

#include "dataset/limits.h"
#include "encoding/key_forms.h"
#include "format/text.h"
#include "match/result_texts.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

// The line of `text` that begins at `at`, without its LF and a CR before
// it; `at` moves past it. Nothing when no LF ends it.
std::optional<std::string_view> nextLine(std::string_view text,
                                         std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at, end - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  at = end + 1;
  return line;
}

// `line` without the commas and blanks at its end, which a spreadsheet's
// save adds to fill a row and the result's own lines have after a name.
std::string_view withoutFilling(std::string_view line) {
  const std::size_t last = line.find_last_not_of(", ");
  return line.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// How a name reads that is typed, or held in a header in UTF-8: as UTF-8
// when it is UTF-8, else in code page 932.
TextEncoding encodingOfName(std::string_view name) {
  return isValidUtf8(name) ? TextEncoding::Utf8 : TextEncoding::ShiftJis;
}

constexpr bool isAsciiLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The file name in `path`, read in `encoding`: after the last "/" or "\",
// or after a drive such as "C:" that begins it. Read as characters, so
// that the second byte of a character in code page 932 (0x5C in ソ or 表)
// separates nothing.
std::string_view fileNameIn(std::string_view path, TextEncoding encoding) {
  std::size_t start =
      path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]) ? 2 : 0;
  for (std::size_t at = 0; at < path.size();) {
    const DecodedCharacter character = decodeCharacterAt(path, at, encoding);
    at += character.length;
    if (character.decoded &&
        (character.scalar == '/' || character.scalar == '\\')) {
      start = at;
    }
  }
  return path.substr(start);
}

constexpr char32_t lowerAscii(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool sameCharacter(char32_t x, char32_t y) {
  if (x == y) return true;
  return FILE_NAMES_IGNORE_ASCII_CASE && x < 0x80 && y < 0x80 &&
         lowerAscii(x) == lowerAscii(y);
}

// Whether names `a` and `b`, read in their encodings, are the same
// characters; bytes that read as nothing stand for themselves.
bool sameFileName(std::string_view a, TextEncoding encodingA,
                  std::string_view b, TextEncoding encodingB) {
  std::size_t atA = 0;
  std::size_t atB = 0;
  while (atA < a.size() && atB < b.size()) {
    const DecodedCharacter x = decodeCharacterAt(a, atA, encodingA);
    const DecodedCharacter y = decodeCharacterAt(b, atB, encodingB);
    if (x.decoded != y.decoded) return false;
    if (x.decoded ? !sameCharacter(x.scalar, y.scalar) : a[atA] != b[atB])
      return false;
    atA += x.length;
    atB += y.length;
  }
  return atA == a.size() && atB == b.size();
}

}  // namespace

std::optional<EarlierResult> earlierResultIn(std::string_view start) {
  if (start.starts_with(BYTE_ORDER_MARK)) {
    start.remove_prefix(BYTE_ORDER_MARK.size());
  }
  std::size_t at = 0;
  const auto title = nextLine(start, at);
  if (!title) return std::nullopt;
  const std::string_view titleText = withoutFilling(*title);
  if (titleText.size() != RESULT_TITLE.size() + 1 || titleText[0] != BLANK ||
      !titleText.ends_with(RESULT_TITLE)) {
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
  std::string_view rest = withoutFilling(line->substr(1));
  std::optional<TextEncoding> encoding;
  if (rest.starts_with(NAME_B_LABEL)) {
    rest.remove_prefix(NAME_B_LABEL.size());
    encoding = encodingOfName(rest);
  } else if (!label932.empty() && rest.starts_with(label932)) {
    rest.remove_prefix(label932.size());
    encoding = TextEncoding::ShiftJis;
  } else {
    return std::nullopt;
  }
  return EarlierResult{fileNameIn(rest, *encoding), *encoding};
}

bool madeFromAnotherB(const EarlierResult& earlier, std::string_view nameB) {
  const std::string_view typed = withoutTrailingBlanks(nameB);
  const TextEncoding encoding = encodingOfName(typed);
  return !sameFileName(earlier.fileNameB, earlier.encoding,
                       fileNameIn(typed, encoding), encoding);
}

std::string_view shownFileNameB(const EarlierResult& earlier,
                                std::span<char> room) {
  const std::string_view name =
      earlier.fileNameB.substr(0, room.size() / KEY_FORM_BYTES_PER_BYTE);
  return {room.data(), showKey(name, earlier.encoding, room)};
}

}  // namespace korven
