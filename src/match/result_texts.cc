#include "match/result_texts.h"

#include "encoding/text_encoding.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

bool isShiftJis(TextEncoding encoding) {
  return encoding == TextEncoding::ShiftJis;
}

// Shift_JIS data with nothing in it that another encoding would garble.
bool wantsCodePage932(TextEncoding a, TextEncoding b) {
  const auto fits = [](TextEncoding encoding) {
    return isShiftJis(encoding) || encoding == TextEncoding::Ascii;
  };
  return (isShiftJis(a) || isShiftJis(b)) && fits(a) && fits(b);
}

// `text` in code page 932, written into `room`; a text that is not UTF-8
// as it stands. False when a character has no code there.
bool convert(std::string_view text, std::span<char> room,
             std::string_view& converted) {
  if (!isValidUtf8(text)) {
    converted = text;
    return true;
  }
  const std::optional<std::size_t> length = toCodePage932(text, room);
  if (!length) return false;
  converted = {room.data(), *length};
  return true;
}

// The encoding the result's texts are chosen for, for each set: its own,
// but where one set is Shift_JIS and the other UTF-8, A's for both, so
// that the roster's names (most of each row) read right where the result
// is opened.
struct ChosenEncodings {
  TextEncoding a;
  TextEncoding b;
};

ChosenEncodings chosenEncodings(TextEncoding a, TextEncoding b) {
  const bool twoEncodings = (isShiftJis(a) && b == TextEncoding::Utf8) ||
                            (a == TextEncoding::Utf8 && isShiftJis(b));
  return twoEncodings ? ChosenEncodings{a, a} : ChosenEncodings{a, b};
}

}  // namespace

MarkRule markRuleOfThisSystem() {
  return UNMARKED_TEXT_READS_AS_CODE_PAGE ? MarkRule::AllButCodePage932Data
                                          : MarkRule::MarkedData;
}

ResultTexts resultTextsFor(const DataSet& a, const DataSet& b,
                           std::string_view nameA, std::string_view nameB,
                           std::string_view resultName, CodePage932Room& room,
                           MarkRule rule) {
  const ResultTexts utf8{
      .nameA = nameA, .nameB = nameB, .resultName = resultName};
  const ChosenEncodings chosen = chosenEncodings(a.encoding, b.encoding);
  if (wantsCodePage932(chosen.a, chosen.b)) {
    ResultTexts texts;
    const bool converted =
        convert(NAME_A_LABEL, room.nameALabel, texts.nameALabel) &&
        convert(NAME_B_LABEL, room.nameBLabel, texts.nameBLabel) &&
        convert(UNMATCHED_LABEL, room.unmatchedLabel, texts.unmatchedLabel) &&
        convert(nameA, room.nameA, texts.nameA) &&
        convert(nameB, room.nameB, texts.nameB) &&
        convert(resultName, room.resultName, texts.resultName);
    return converted ? texts : utf8;
  }
  const bool marked = rule == MarkRule::AllButCodePage932Data ||
                      ((a.byteOrderMark || b.byteOrderMark) &&
                       !isShiftJis(chosen.a) && !isShiftJis(chosen.b));
  if (marked) {
    ResultTexts texts = utf8;
    texts.byteOrderMark = BYTE_ORDER_MARK;
    return texts;
  }
  return utf8;
}

}  // namespace korven
