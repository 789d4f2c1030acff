#include "encoding/key_forms.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"

namespace korven {
namespace {

using E = TextEncoding;

// Room for a key of 40 bytes, and guards around it.
constexpr std::size_t ROOM = KEY_FORM_BYTES_PER_BYTE * 40;

std::string normalized(const std::string& key, TextEncoding encoding) {
  testing::GuardedBuffer<ROOM> buffer;
  const std::size_t length = normalizeKey(key, encoding, buffer.bytes);
  EXPECT_TRUE(buffer.guardKept());
  return {buffer.bytes.data(), length};
}

std::string shown(const std::string& key, TextEncoding encoding) {
  testing::GuardedBuffer<ROOM> buffer;
  const std::size_t length = showKey(key, encoding, buffer.bytes);
  EXPECT_TRUE(buffer.guardKept());
  return {buffer.bytes.data(), length};
}

// Shift_JIS bytes, written out by hand from the JIS codes.
const std::string SJIS_FULL_WIDTH_30101 =
    "\x82\x52\x82\x4F\x82\x50\x82\x4F\x82\x50";
const std::string SJIS_IDEOGRAPHIC_SPACE = "\x81\x40";
const std::string SJIS_KATAKANA_A = "\x83\x41";  // ア
const std::string SJIS_HALF_WIDTH_A = "\xB1";    // ｱ
const std::string SJIS_QUOTE = "\x81\x68";       // ＂ is not this: ” U+201D
const std::string SJIS_FULL_WIDTH_QUOTE = "\xFA\x57";  // ＂ U+FF02
const std::string SJIS_NEC_ONE = "\x87\x40";           // ① in the NEC row
const std::string SJIS_UNASSIGNED = "\x85\x40";        // no character

struct PairCase {
  const char* name;
  std::string keyA;
  E encodingA;
  std::string keyB;
  E encodingB;
  bool equal;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

const PairCase PAIR_CASES[] = {
    // Each rule alone.
    {"FullWidthDigits", "30101", E::Ascii, "３０１０１", E::Utf8, true},
    {"FullWidthLettersAndSigns", "A-1#", E::Ascii, "Ａ－１＃", E::Utf8, true},
    {"FullWidthRangeEnds", "!~", E::Ascii, "！～", E::Utf8, true},
    {"IdeographicSpaceAtTheEnd", "30101", E::Ascii, "30101　", E::Utf8, true},
    {"NoBreakSpaceAtTheStart", "30101", E::Ascii,
     "\xC2\xA0"
     "30101",
     E::Utf8, true},
    {"BlanksAtTheStart", "30101", E::Ascii, "  30101", E::Ascii, true},
    {"TabsAtBothEnds", "30101", E::Ascii, "\t30101\t", E::Ascii, true},
    {"EnclosingQuotes", "30101", E::Ascii, "\"30101\"", E::Ascii, true},
    {"SmallLetters", "K01A", E::Ascii, "k01a", E::Ascii, true},
    {"LeadingZeros", "1234", E::Ascii, "01234", E::Ascii, true},
    {"LeadingZerosOnBothSides", "001234", E::Ascii, "01234", E::Ascii, true},
    // Rules combined, in their order: the quotes go before the blanks
    // inside them, and before the zeros.
    {"BlanksInsideTheQuotes", "30101", E::Ascii, "\" 30101 \"", E::Ascii, true},
    {"BlanksOutsideAndInsideTheQuotes", "30101", E::Ascii, " \" 30101\" \t",
     E::Ascii, true},
    {"ZerosInsideTheQuotes", "1", E::Ascii, "\"001\"", E::Ascii, true},
    {"FullWidthQuotesAndSmallFullWidthLetters", "AB", E::Ascii, "＂ａｂ＂",
     E::Utf8, true},
    {"FullWidthZerosAndIdeographicSpaces", "7", E::Ascii, "　０７　", E::Utf8,
     true},
    {"AllRulesAtOnce", "K7", E::Ascii, "　\"　０ｋ7\" ", E::Utf8, true},
    // Shift_JIS read through code page 932, against UTF-8 and ASCII.
    {"ShiftJisFullWidthDigits", "30101", E::Ascii, SJIS_FULL_WIDTH_30101,
     E::ShiftJis, true},
    {"ShiftJisIdeographicSpace", "30101" + SJIS_IDEOGRAPHIC_SPACE, E::ShiftJis,
     "30101", E::Utf8, true},
    {"ShiftJisAndUtf8SameCharacter", SJIS_KATAKANA_A, E::ShiftJis, "ア",
     E::Utf8, true},
    {"ShiftJisFullWidthQuotes",
     SJIS_FULL_WIDTH_QUOTE + "1" + SJIS_FULL_WIDTH_QUOTE, E::ShiftJis, "1",
     E::Ascii, true},
    {"ShiftJisNecSignAndItsUtf8", SJIS_NEC_ONE, E::ShiftJis, "①", E::Utf8,
     true},
    // A byte that reads as nothing compares as it is.
    {"UnreadBytesAlike", SJIS_UNASSIGNED, E::ShiftJis, SJIS_UNASSIGNED, E::Utf8,
     true},
    {"UnreadBytesDiffer",
     "\x85"
     "A",
     E::Unknown,
     "\x86"
     "A",
     E::Unknown, false},
    {"SameBytesInTwoEncodings", "\xE3\x81\x82", E::Utf8, "\xE3\x81\x82",
     E::ShiftJis, false},
    // A code of the NEC-selected IBM rows, never written, read all the same.
    {"ShiftJisCodeNeverWritten",
     "\xEE\xFC"
     "1\xEE\xFC",
     E::ShiftJis, "1", E::Ascii, true},
    // Empty keys, and keys of one "0".
    {"EmptyKeys", "", E::Ascii, "", E::Ascii, true},
    {"EmptyAndBlanks", "", E::Ascii, " \t　", E::Utf8, true},
    {"EmptyAndEmptyQuotes", "", E::Ascii, "\"\"", E::Ascii, true},
    {"OneZeroStays", "0", E::Ascii, "0", E::Ascii, true},
    {"ZerosLeaveOne", "0", E::Ascii, "000", E::Ascii, true},
    {"OneZeroIsNotEmpty", "0", E::Ascii, "", E::Ascii, false},
    {"QuotedZero", "0", E::Ascii, "\"0\"", E::Ascii, true},
    // What stays different.
    {"BlankInside", "30101", E::Ascii, "30 101", E::Ascii, false},
    {"ZerosInsideStay", "K1", E::Ascii, "K01", E::Ascii, false},
    {"OnlyOnePairOfQuotes", "\"\"30101\"\"", E::Ascii, "30101", E::Ascii,
     false},
    {"QuoteAtOneEndStays", "30101", E::Ascii, "\"30101", E::Ascii, false},
    {"ZeroBeforeQuotesStays", "1", E::Ascii, "0\"1\"", E::Ascii, false},
    {"HalfWidthKatakanaIsNotFullWidth", SJIS_HALF_WIDTH_A, E::ShiftJis, "ア",
     E::Utf8, false},
    {"OtherQuoteMarks", "1", E::Ascii, SJIS_QUOTE + "1" + SJIS_QUOTE,
     E::ShiftJis, false},
    {"FullWidthBeyondTheRange", "\xEF\xBD\x9F", E::Utf8, "(", E::Ascii,
     false},  // U+FF5F, not a parenthesis
    {"FullWidthSmallLetterBecomesACapital", "K", E::Ascii, "ｋ", E::Utf8, true},
    {"LettersBeyondAsciiKeepTheirCase", "É", E::Utf8, "é", E::Utf8, false},
};

class NormalizedKeys : public ::testing::TestWithParam<PairCase> {};

TEST_P(NormalizedKeys, AreEqualExactlyWhenTheRulesMakeThemSo) {
  const PairCase& c = GetParam();
  const std::string a = normalized(c.keyA, c.encodingA);
  const std::string b = normalized(c.keyB, c.encodingB);
  EXPECT_EQ(a == b, c.equal) << "A: " << a << "\nB: " << b;
}

// What may change, may; what may not, does not.
TEST_P(NormalizedKeys, KeepTheirBytesWhenNothingMayChange) {
  const PairCase& c = GetParam();
  for (const auto& [key, encoding] :
       {std::pair{c.keyA, c.encodingA}, std::pair{c.keyB, c.encodingB}}) {
    if (!normalizingMayChange(key)) {
      EXPECT_EQ(normalized(key, encoding), key);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, NormalizedKeys, ::testing::ValuesIn(PAIR_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(NormalizedKey, IsUtf8WithUnreadBytesMarked) {
  EXPECT_EQ(normalized(SJIS_FULL_WIDTH_30101, E::ShiftJis), "30101");
  EXPECT_EQ(normalized(SJIS_KATAKANA_A + "k", E::ShiftJis), "アK");
  EXPECT_EQ(normalized(SJIS_HALF_WIDTH_A, E::ShiftJis), "ｱ");
  // 85 40 has no character: 0x85 alone reads as nothing, then "@".
  EXPECT_EQ(normalized(SJIS_UNASSIGNED, E::ShiftJis), "\xFF\x85@");
  EXPECT_EQ(normalized("a\x80z", E::Utf8), "A\xFF\x80Z");
  EXPECT_EQ(normalized(" \xFF ", E::Unknown), "\xFF\xFF");
}

// The widest forms: a half-width katakana in Shift_JIS, one byte, takes
// three in UTF-8.
TEST(NormalizedKey, FitsThreeBytesForEachByte) {
  const std::string katakana(40, '\xB1');
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "ｱ";
  EXPECT_EQ(normalized(katakana, E::ShiftJis), expected);
  EXPECT_EQ(shown(katakana, E::ShiftJis), expected);
  EXPECT_EQ(normalized(std::string(40, '\x80'), E::Utf8).size(), 80U);
}

struct MayChangeCase {
  const char* name;
  std::string key;
  bool mayChange;
};

void PrintTo(const MayChangeCase& c, std::ostream* os) { *os << c.name; }

const MayChangeCase MAY_CHANGE_CASES[] = {
    {"Empty", "", false},
    {"Capitals", "K00001", false},
    {"Digits", "30101", false},
    {"OneDigit", "7", false},
    {"FortyBytes", std::string(40, 'Z'), false},
    {"SignsBelowSmallA", "A-1_B#2.C@", false},
    // 0x41 | 0x20 is 'a': bytes of two words are never ORed together.
    {"BytesThatOrIntoASmallLetter", "AAAAAAAA        A", false},
    {"BlankInside", "K 1", false},
    {"SmallLetterFirst", "k1", true},
    {"SmallLetterLast", "K1z", true},
    {"SmallLetterInTheSecondWord", "KKKKKKKKKb", true},
    {"SmallLetterInTheLastWord", std::string(39, 'K') + "a", true},
    {"SmallLetterInAShortKey", "Ka", true},
    {"SmallLetterInTheMiddleOfThree", "KaK", true},
    {"ByteBeyondAscii", "K\x82", true},
    {"FullWidth", "３", true},
    {"BlankFirst", " K", true},
    {"TabFirst", "\tK", true},
    {"TabLast", "K\t", true},
    {"QuoteFirst", "\"K\"", true},
    {"ZeroFirst", "01", true},
    {"OneZero", "0", true},  // taken along: it stays as it is
};

class MayChange : public ::testing::TestWithParam<MayChangeCase> {};

TEST_P(MayChange, LooksAtEveryByte) {
  const MayChangeCase& c = GetParam();
  EXPECT_EQ(normalizingMayChange(c.key), c.mayChange);
}

INSTANTIATE_TEST_SUITE_P(Keys, MayChange, ::testing::ValuesIn(MAY_CHANGE_CASES),
                         [](const auto& info) { return info.param.name; });

// Every length up to a field's 40 bytes, with one small letter at every
// place in turn: no byte is left out of the look.
TEST(MayChange, FindsASmallLetterAnywhere) {
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string capitals(length, 'K');
    EXPECT_FALSE(normalizingMayChange(capitals)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string key = capitals;
      key[at] = 'q';
      EXPECT_TRUE(normalizingMayChange(key)) << length << " " << at;
      key[at] = '\xA0';
      EXPECT_TRUE(normalizingMayChange(key)) << length << " " << at;
    }
  }
}

struct ShownCase {
  const char* name;
  std::string key;
  E encoding;
  std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

const ShownCase SHOWN_CASES[] = {
    {"AsciiAsItIs", " \"k 01\"", E::Ascii, " \"k 01\""},
    {"Utf8AsItIs", "３０１０１　", E::Utf8, "３０１０１　"},
    {"ShiftJisInUtf8", SJIS_FULL_WIDTH_30101 + SJIS_IDEOGRAPHIC_SPACE,
     E::ShiftJis, "３０１０１　"},
    {"HalfWidthKatakana", SJIS_HALF_WIDTH_A, E::ShiftJis, "ｱ"},
    {"ControlCharacters", std::string("a\x1B[2J\tb\x7F\0c", 10), E::Ascii,
     "a?[2J?b??c"},
    {"C1ControlsInUtf8",
     "a\xC2\x80\xC2\x9B"
     "b\xC2\x9F\xC2\xA0",
     E::Utf8, "a??b?\xC2\xA0"},
    {"UnreadUtf8Bytes",
     "a\xE3\x81"
     "b\xFF",
     E::Utf8, "a??b?"},
    {"UnreadShiftJisBytes",
     "\x80"
     "a\xA0" +
         SJIS_UNASSIGNED + "\xFD",
     E::ShiftJis, "?a??@?"},
    {"LeadByteAtTheEnd", "a\x82", E::ShiftJis, "a?"},
    {"UnknownReadAsUtf8", "é\x80", E::Unknown, "é?"},
    {"Empty", "", E::Utf8, ""},
};

class ShownKey : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownKey, IsUtf8WithoutAnythingThatDrivesATerminal) {
  const ShownCase& c = GetParam();
  EXPECT_EQ(shown(c.key, c.encoding), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Keys, ShownKey, ::testing::ValuesIn(SHOWN_CASES),
                         [](const auto& info) { return info.param.name; });

// A form made with one kind of steps left out, by hand.
std::string formWithout(const std::string& key, E encoding, KeyStep step) {
  std::vector<char> room(KEY_FORM_BYTES_PER_BYTE * key.size() + 1);
  return {room.data(), normalizeKey(key, encoding, room, everyStepBut(step))};
}

// Each kind of steps left out in turn keeps the others: worked out by hand.
TEST(KeyFormWithoutAStep, KeepsEveryOtherStep) {
  struct Case {
    std::string key;
    KeyStep step;
    std::string form;
  };
  for (const Case& c : {
           Case{"\t＂０ａ　＂", KeyStep::FullWidth, "＂０ａ ＂"},
           Case{"\t＂０ａ　＂", KeyStep::Blanks, "\t\"0A　\""},
           Case{"\t＂０ａ　＂", KeyStep::Quotes, "\"0A \""},
           Case{"\t＂０ａ　＂", KeyStep::Zeros, "0A"},
           Case{"\t＂０ａ　＂", KeyStep::LetterCase, "a"},
           Case{"\" 01 \"", KeyStep::Blanks, " 01 "},
           Case{"00", KeyStep::LetterCase, "0"},
       }) {
    SCOPED_TRACE(c.key + " without step " +
                 std::to_string(static_cast<int>(c.step)));
    EXPECT_EQ(formWithout(c.key, E::Utf8, c.step), c.form);
  }
}

// The quick look names every kind that can change a key: a kind it leaves
// out changes nothing of the key's form.
TEST(KeyFormWithoutAStep, LeftOutBeyondTheQuickLookChangesNothing) {
  struct Key {
    std::string bytes;
    E encoding;
  };
  const Key keys[] = {
      {"K1", E::Utf8},
      {"k1", E::Utf8},
      {" K1", E::Utf8},
      {"K1\t", E::Utf8},
      {"\"K1\"", E::Utf8},
      {"\" k\"", E::Utf8},
      {"01", E::Utf8},
      {"\"01\"", E::Utf8},
      {"a0", E::Utf8},
      {"1 0", E::Utf8},
      {"x\"y", E::Utf8},
      {"３０", E::Utf8},
      {"K\xC2\xA0", E::Utf8},
      {"", E::Utf8},
      {"0", E::Utf8},
      {"A-B_C", E::Utf8},
      {"ａb", E::Utf8},
      {"０１", E::Utf8},
      {"　K", E::Utf8},
      {"＂1＂", E::Utf8},
      {"点", E::Utf8},
      {"K\xFF", E::Utf8},
      {"\xFF"
       "0",
       E::Utf8},
      {"\t\"０", E::Utf8},
      // ａ, U+3000 and K, ０ and 1, 点 in Shift_JIS.
      {"\x82\x81", E::ShiftJis},
      {"\x81\x40K", E::ShiftJis},
      {"\x82\x4F"
       "1",
       E::ShiftJis},
      {"\x93\x5F", E::ShiftJis},
  };
  for (const Key& key : keys) {
    SCOPED_TRACE(key.bytes);
    std::vector<char> room(KEY_FORM_BYTES_PER_BYTE * key.bytes.size() + 1);
    const std::string full(room.data(),
                           normalizeKey(key.bytes, key.encoding, room));
    const KeySteps mayChange = stepsThatMayChange(key.bytes, key.encoding);
    for (std::size_t i = 0; i < KEY_STEP_COUNT; ++i) {
      const auto step = static_cast<KeyStep>(i);
      if ((mayChange & stepBit(step)) == 0) {
        EXPECT_EQ(formWithout(key.bytes, key.encoding, step), full) << i;
      }
    }
  }
  // And it is no more than it must be for the common keys.
  EXPECT_EQ(stepsThatMayChange("K00012", E::Ascii), 0U);
  EXPECT_EQ(stepsThatMayChange("ＫＯ", E::Utf8), stepBit(KeyStep::FullWidth));
}

}  // namespace
}  // namespace korven
