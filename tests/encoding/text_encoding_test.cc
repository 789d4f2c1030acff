#include "encoding/text_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/cp932_table.h"
#include "support/encoding_model.h"
#include "support/guarded_buffer.h"

namespace korven {
namespace {

using testing::encodingByDefinition;
using testing::shiftJisByDefinition;
using testing::utf8ByDefinition;

std::string_view nameOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Ascii:
      return "Ascii";
    case TextEncoding::Utf8:
      return "Utf8";
    case TextEncoding::ShiftJis:
      return "ShiftJis";
    case TextEncoding::Unknown:
      return "Unknown";
  }
  return "?";
}

// The UTF-8 form of one scalar, written here independently of the product.
std::string utf8Of(char32_t scalar) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (scalar < 0x80) return {byte(scalar)};
  if (scalar < 0x800)
    return {byte(0xC0 | (scalar >> 6)), byte(0x80 | (scalar & 0x3F))};
  if (scalar < 0x10000) {
    return {byte(0xE0 | (scalar >> 12)), byte(0x80 | ((scalar >> 6) & 0x3F)),
            byte(0x80 | (scalar & 0x3F))};
  }
  return {byte(0xF0 | (scalar >> 18)), byte(0x80 | ((scalar >> 12) & 0x3F)),
          byte(0x80 | ((scalar >> 6) & 0x3F)), byte(0x80 | (scalar & 0x3F))};
}

std::string unicodeName(char32_t scalar) {
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "U+%04X",
                static_cast<unsigned>(scalar));
  return name.data();
}

// The bytes of a code of the table.
std::string bytesOfCode(std::uint16_t code) {
  if (code < 0x100) return {static_cast<char>(code)};
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// The characters of code page 932 by their code: the table read backwards,
// to read the encoder's output back.
std::map<std::uint16_t, char32_t> charactersByCode() {
  std::map<std::uint16_t, char32_t> characters;
  for (const CodePage932Entry& entry : codePage932Table())
    characters.emplace(entry.code, entry.unicode);
  return characters;
}

const std::map<std::uint16_t, char32_t>& codePage932Characters() {
  static const std::map<std::uint16_t, char32_t> characters =
      charactersByCode();
  return characters;
}

// The one character that `bytes` are in code page 932, or nothing.
std::optional<char32_t> decodeOneCharacter(std::string_view bytes) {
  const auto byte = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
  };
  if (bytes.size() == 1 && byte(0) < 0x80) return byte(0);
  std::uint16_t code = 0;
  if (bytes.size() == 1) {
    code = byte(0);
  } else if (bytes.size() == 2) {
    code = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
  } else {
    return std::nullopt;
  }
  const auto found = codePage932Characters().find(code);
  if (found == codePage932Characters().end()) return std::nullopt;
  return found->second;
}

// Converts into the first `room` bytes of a guarded buffer, and checks that
// nothing beyond them was written.
std::optional<std::string> converted(std::string_view utf8, std::size_t room) {
  constexpr std::size_t MOST = 256;
  testing::GuardedBuffer<MOST> buffer;
  const auto length =
      toCodePage932(utf8, std::span<char>(buffer.bytes).first(room));
  EXPECT_TRUE(buffer.untouchedFrom(room));
  EXPECT_TRUE(buffer.guardKept());
  if (!length) return std::nullopt;
  return std::string(buffer.bytes.data(), *length);
}

// ---------------------------------------------------------------------------
// Classification of a data set's lines.

struct ScanCase {
  const char* name;
  std::vector<std::string> lines;
  TextEncoding expected;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

// "27101C,北野,13" in Shift_JIS: 北 96 6B, 野 96 EC.
const std::string KITANO_SHIFT_JIS = "27101C,\x96\x6B\x96\xEC,13";
// 茨木: 茨 88 EF, 木 96 D8.
const std::string IBARAKI_SHIFT_JIS = "27116A,\x88\xEF\x96\xD8,20";

const ScanCase SCAN_CASES[] = {
    {"NoLines", {}, TextEncoding::Ascii},
    {"AsciiLines",
     {"27101C,Kitano,13", "", "a,b,c", std::string("\x7F\t\0", 3)},
     TextEncoding::Ascii},
    {"Utf8Japanese", {"27101C,北野,13", "27116A,茨木,20"}, TextEncoding::Utf8},
    {"Utf8AmongAsciiLines",
     {"title", "26539A,京都成章,8", "27101C,x,13"},
     TextEncoding::Utf8},
    {"Utf8FourByteCharacter", {"k,\xF0\x9F\x98\x80"}, TextEncoding::Utf8},
    {"ShiftJisJapanese",
     {KITANO_SHIFT_JIS, IBARAKI_SHIFT_JIS},
     TextEncoding::ShiftJis},
    // ｶﾀｶﾅ: B6 C0 B6 C5.
    {"HalfWidthKatakana", {"1,\xB6\xC0\xB6\xC5,2"}, TextEncoding::ShiftJis},
    // 表 is 95 5C and ソ is 83 5C: the backslash byte is their trail.
    {"TrailByteIsBackslash",
     {"k,\x95\x5C",
      "\x83\x5C"
      "a"},
     TextEncoding::ShiftJis},
    {"LowestAndHighestTrail", {"\x81\x40\xFC\xFC"}, TextEncoding::ShiftJis},
    {"LeadByteEndsLine", {"k,\x82"}, TextEncoding::Unknown},
    // A character never runs on into the next line: A0 alone is nothing.
    {"PairAcrossTwoLines", {"k,\x82", "\xA0"}, TextEncoding::Unknown},
    {"LeadBeforeDelete", {"\x81\x7F"}, TextEncoding::Unknown},
    {"LeadBeforeComma", {"\x82,1"}, TextEncoding::Unknown},
    {"LoneByte80", {"a\x80"}, TextEncoding::Unknown},
    {"LoneByteA0", {"a\xA0"}, TextEncoding::Unknown},
    {"LoneByteFD", {"\xFD"}, TextEncoding::Unknown},
    // An overlong "/" (C0 AF) is two half-width katakana in Shift_JIS.
    {"Utf8OverlongTwoBytes",
     {"a\xC0\xAF"
      "b"},
     TextEncoding::ShiftJis},
    // E0 80 is a pair and AF a half-width katakana.
    {"Utf8OverlongThreeBytes", {"a\xE0\x80\xAF"}, TextEncoding::ShiftJis},
    // ED A0 is a pair, and then 80 stands alone.
    {"Utf8Surrogate",
     {"a\xED\xA0\x80"
      "b"},
     TextEncoding::Unknown},
    // F4 90 is a pair, and then 80 stands alone.
    {"Utf8BeyondLastScalar", {"\xF4\x90\x80\x80"}, TextEncoding::Unknown},
    // 北 (E5 8C 97) cut after two bytes: E5 8C is a Shift_JIS pair.
    {"Utf8CutShort", {"1,\xE5\x8C"}, TextEncoding::ShiftJis},
    // The UTF-8 bytes of 北野 (E5 8C 97 E9 87 8E) pair up as Shift_JIS too.
    {"Utf8LineAndShiftJisLine",
     {"27101C,北野,13", KITANO_SHIFT_JIS},
     TextEncoding::ShiftJis},
    // あ is E3 81 82: E3 81 is a pair, and 82 is a lead byte at the end.
    {"Utf8LineNotShiftJisAndShiftJisLine",
     {"1,あ", KITANO_SHIFT_JIS},
     TextEncoding::Unknown},
    // é (C3 A9) is also two half-width katakana in Shift_JIS.
    {"EveryLineValidInBoth",
     {"caf\xC3\xA9", "27101C,北野,13"},
     TextEncoding::Utf8},
    {"InvalidLineBeforeValidOnes",
     {"\xFD", "27101C,北野,13", KITANO_SHIFT_JIS, "abc"},
     TextEncoding::Unknown},
    {"ShiftJisLineBeforeUtf8OnlyLine",
     {KITANO_SHIFT_JIS, "1,あ"},
     TextEncoding::Unknown},
    // The scan takes ASCII eight bytes at a time and characters four bytes
    // at a time: characters across those steps' edges, and a last one in
    // fewer bytes than a step.
    {"Utf8AcrossAWordEdge", {"abcdef北野"}, TextEncoding::Utf8},
    {"ShiftJisAcrossAWordEdge",
     {"abcdefg\x96\x6B\x96\xEC"},
     TextEncoding::ShiftJis},
    {"AsciiRunThenOneBadByte",
     {"abcdefghijklmnopqrstuvw\xFD"},
     TextEncoding::Unknown},
    {"AsciiRunThenLoneContinuation",
     {"abcdefghijklmnop\x80"},
     TextEncoding::Unknown},
    // あい is E3 81 82 E3 81 84: then a lead byte as a row's last byte,
    // which pairs with nothing; then E3 81, a Shift_JIS pair.
    {"Utf8LeadEndsRow", {"1,あい\xE3", "2"}, TextEncoding::Unknown},
    {"Utf8CutAtRowEnd", {"1,あい\xE3\x81", "2"}, TextEncoding::ShiftJis},
    {"ShiftJisLeadEndsRowAfterPairs",
     {"1,\x96\x6B\x96\xEC\x96", "2"},
     TextEncoding::Unknown},
    {"FourByteCharacterAmongThreeByteOnes",
     {"北\xF0\x9F\x98\x80野"},
     TextEncoding::Utf8},
    {"OverlongFourBytesAmongThreeByteOnes",
     {"北\xF0\x8F\xBF\xBF野"},
     TextEncoding::Unknown},
    {"SurrogateAmongThreeByteOnes",
     {"北野\xED\xA0\x80北"},
     TextEncoding::Unknown},
    {"EdgesOfE0AndEDAmongThreeByteOnes",
     {"北\xE0\xA0\x80\xED\x9F\xBF野"},
     TextEncoding::Utf8},
    // A trail byte that is ASCII, right before a long ASCII run.
    {"AsciiTrailBeforeAsciiRun",
     {"\x95\x5C"
      "abcdefghijklmnop\x95\x5C"},
     TextEncoding::ShiftJis},
    {"HalfWidthKatakanaThenLeadAtTheEnd",
     {"\xB6\xC0\xB6\xC5\x82"},
     TextEncoding::Unknown},
};

// The lines as a data set's table holds them: each row's text ends with a
// comma.
std::string rowsOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + ",";
  return text;
}

class EncodingOfSet : public ::testing::TestWithParam<ScanCase> {};

TEST_P(EncodingOfSet, ClassifiesTheSet) {
  const ScanCase& c = GetParam();
  EXPECT_EQ(nameOf(encodingOf(rowsOf(c.lines))), nameOf(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Sets, EncodingOfSet, ::testing::ValuesIn(SCAN_CASES),
                         [](const auto& info) { return info.param.name; });

// Texts of every length up to a line's 80 bytes, with one half-width
// katakana (B1) at every place in turn: every byte is looked at.
TEST(EncodingOf, FindsOneHighByteAnywhereInAText) {
  for (std::size_t length = 1; length <= 80; ++length) {
    const std::string ascii(length, 'a');
    EXPECT_EQ(nameOf(encodingOf(ascii)), "Ascii") << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = ascii;
      text[at] = '\xB1';
      EXPECT_EQ(nameOf(encodingOf(text)), "ShiftJis") << length << " " << at;
    }
  }
}

// ---------------------------------------------------------------------------
// The scan against the definitions, worked out here a byte at a time, on
// texts made of the pieces that the scan's steps treat apart: ASCII runs of
// every length, characters of each UTF-8 form and of Shift_JIS, and single
// bytes that are neither, in every order and at every offset.

// Whether the encoding scan and the UTF-8 test give for `text` what the
// definitions give.
::testing::AssertionResult scansAgreeWithTheDefinitions(
    const std::string& text) {
  const TextEncoding expected = encodingByDefinition(text);
  if (encodingOf(text) != expected) {
    return ::testing::AssertionFailure()
           << "encodingOf gives " << nameOf(encodingOf(text)) << ", not "
           << nameOf(expected) << ", for " << ::testing::PrintToString(text);
  }
  if (isValidUtf8(text) != utf8ByDefinition(text)) {
    return ::testing::AssertionFailure()
           << "isValidUtf8 gives " << isValidUtf8(text) << " for "
           << ::testing::PrintToString(text);
  }
  return ::testing::AssertionSuccess();
}

// Pieces of text, each one step of one scan or another.
const std::vector<std::string>& textPieces() {
  static const std::vector<std::string> pieces = {
      "a", ",", "abcdefg", "abcdefghijklmnopq", "\x5C", "\x7F",
      // UTF-8: each form and its edges, and forms cut short.
      "\xC2\x80", "\xDF\xBF", "\xC0\xAF", "\xC1\xBF", "あ", "北野",
      "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80",
      "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF",
      "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\xA0\xAE\xB7",
      "\xF3\xA0\x80\x80", "\xF3\xA0\x80", "\xF4\x8F\xBF", "\xC3", "\xEF\xBF",
      "\xE3\x81", "\xE3", "\xF0\x9F\x98",
      // Shift_JIS: pairs with trail bytes of each range, half-width
      // katakana, a lead byte alone.
      "\x96\x6B", "\x95\x5C", "\x81\x40", "\xFC\xFC", "\x88\xEF", "\xE0\x40",
      "\xB1", "\xDF", "\x82",
      // Neither.
      "\x80", "\xA0", "\xFD", "\xFF"};
  return pieces;
}

// Texts of random pieces, at most `most` of them, and how often each kind
// of text came out.
void expectTheDefinitionsOnMixedTexts(int most, int rounds,
                                      const std::vector<std::string>& pieces) {
  std::mt19937 random(20);  // the same texts every run
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(0, most);
  std::map<std::string, int> seen;
  for (int round = 0; round < rounds; ++round) {
    std::string text;
    for (int piece = count(random); piece > 0; --piece)
      text += pieces[pick(random)];
    ++seen[std::string(nameOf(encodingByDefinition(text)))];
    ASSERT_TRUE(scansAgreeWithTheDefinitions(text));
  }
  // Texts of every kind were made, not only broken ones.
  for (const char* kind : {"Ascii", "Utf8", "ShiftJis", "Unknown"})
    EXPECT_GT(seen[kind], rounds / 200) << kind;
}

TEST(EncodingOf, AgreesWithTheDefinitionsOnMixedTexts) {
  expectTheDefinitionsOnMixedTexts(12, 20000, textPieces());
}

// Longer texts, of many words of 8 bytes (the scans skip ASCII a word at a
// time) and past 64 bytes: made of pieces of one encoding, and every other
// one with one piece of any kind put in at a random place, so that whole
// valid texts come out as well as texts with one fault anywhere in them.
void expectTheDefinitionsOnLongTexts(const std::vector<std::string>& pieces,
                                     TextEncoding kind) {
  const std::vector<std::string>& anyPieces = textPieces();
  std::mt19937 random(21);  // the same texts every run
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> pickAny(0, anyPieces.size() - 1);
  std::uniform_int_distribution<int> count(0, 120);
  std::map<std::string, int> seen;
  for (int round = 0; round < 6000; ++round) {
    std::vector<std::string> chosen;
    for (int piece = count(random); piece > 0; --piece)
      chosen.push_back(pieces[pick(random)]);
    if (round % 2 == 1) {
      std::uniform_int_distribution<std::size_t> place(0, chosen.size());
      chosen.insert(chosen.begin() + static_cast<std::ptrdiff_t>(place(random)),
                    anyPieces[pickAny(random)]);
    }
    std::string text;
    for (const std::string& piece : chosen) text += piece;
    ++seen[std::string(nameOf(encodingByDefinition(text)))];
    ASSERT_TRUE(scansAgreeWithTheDefinitions(text));
  }
  EXPECT_GT(seen[std::string(nameOf(kind))], 2000);
  EXPECT_GT(
      seen["Unknown"] + seen[kind == TextEncoding::Utf8 ? "ShiftJis" : "Utf8"],
      500);
}

// One piece at every place of a long background, where the scans skip ASCII
// a word of 8 bytes at a time: valid characters and faults of both
// encodings just before, across and just after every border of a word (and
// of a stretch of 64 bytes).
TEST(EncodingOf, AgreesWithTheDefinitionsAtEveryPlaceOfALongText) {
  const std::string probes[] = {"\x82,",         "\x82\xA0",
                                "\x83\x80",      "\x80",
                                "\xA0",          "\x82",
                                "\x7F",          "\x82\x7F",
                                "\xFD",          "\xB1\xB1",
                                "\x82\x82\x82,", "\xE3\x81\x82",
                                "\xE3\x81",      "\xE3",
                                "\x81",          "\xC3\xA9",
                                "\xC3",          "\xE0\x9F\xBF",
                                "\xED\xA0\x80",  "\xF0\x9F\x98\x80",
                                "\xF0\x9F\x98",  "\xF4\x90\x80\x80",
                                "\xC0\xAF"};
  // Backgrounds with their characters' length; ones of 7, 15, 63 and 127
  // bytes, so that a piece of one byte at the end ends the text with a
  // whole word or stretch of 64 bytes.
  const std::pair<std::string, std::size_t> backgrounds[] = {
      {std::string(200, 'a'), 1},
      {std::string(7, 'a'), 1},
      {std::string(15, 'a'), 1},
      {std::string(63, 'a'), 1},
      {std::string(127, 'a'), 1},
      {[] {
         std::string text;
         for (int i = 0; i < 70; ++i) text += "あ";
         return text;
       }(),
       3},
      {[] {
         std::string text;
         for (int i = 0; i < 100; ++i) text += "\x82\xA0";
         return text;
       }(),
       2}};
  for (const auto& [background, step] : backgrounds) {
    for (const std::string& probe : probes) {
      for (std::size_t at = 0; at <= background.size(); at += step) {
        const std::string text =
            background.substr(0, at) + probe + background.substr(at);
        ASSERT_TRUE(scansAgreeWithTheDefinitions(text))
            << ::testing::PrintToString(probe) << " at " << at;
      }
    }
  }
}

TEST(EncodingOf, AgreesWithTheDefinitionsOnLongUtf8Texts) {
  expectTheDefinitionsOnLongTexts(
      {"a", ",", "abcdefghijklmnopq", "\r\n", "あ", "北野", "ー", "\xC2\x80",
       "\xDF\xBF", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xE0\xA0\x80",
       "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\x7F"},
      TextEncoding::Utf8);
}

TEST(EncodingOf, AgreesWithTheDefinitionsOnLongShiftJisTexts) {
  expectTheDefinitionsOnLongTexts(
      {"a", ",", "abcdefghijklmnopq", "\r\n", "\x96\x6B", "\x95\x5C",
       "\x83\x80", "\x82\xA0", "\x81\x40", "\xFC\xFC", "\x88\xEF", "\xE0\x40",
       "\xB1", "\xDF", "\x7F", "\x8B\x9E\x93\x73"},
      TextEncoding::ShiftJis);
}

// ---------------------------------------------------------------------------
// UTF-8 validity at the edges of each form.

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

const Utf8Case UTF8_CASES[] = {
    {"Empty", "", true},
    {"Ascii", std::string("a\0\x7F", 3), true},
    {"FirstTwoByte", "\xC2\x80", true},
    {"LastTwoByte", "\xDF\xBF", true},
    {"OverlongTwoByte", "\xC1\xBF", false},
    {"FirstThreeByte", "\xE0\xA0\x80", true},
    {"OverlongThreeByte", "\xE0\x9F\xBF", false},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", true},
    {"FirstSurrogate", "\xED\xA0\x80", false},
    {"LastSurrogate", "\xED\xBF\xBF", false},
    {"FirstAfterSurrogates", "\xEE\x80\x80", true},
    {"LastThreeByte", "\xEF\xBF\xBF", true},
    {"FirstFourByte", "\xF0\x90\x80\x80", true},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", false},
    {"LastScalar", "\xF4\x8F\xBF\xBF", true},
    {"BeyondLastScalar", "\xF4\x90\x80\x80", false},
    {"LeadF5", "\xF5\x80\x80\x80", false},
    {"LeadFF", "\xFF", false},
    {"LoneContinuation", "a\x80", false},
    {"ContinuationMissingInside",
     "\xE3\x81"
     "A",
     false},
    {"CutShortAtTheEnd", "ab\xE3\x81", false},
    {"ContinuationTooMany", "\xC3\xA9\xA9", false},
    {"JapaneseText", "データＢで、Ａにマッチしなかったデータ数：", true},
};

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, FollowsTheFormsOfUtf8) {
  EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Forms, Utf8Validity, ::testing::ValuesIn(UTF8_CASES),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Conversion to code page 932, against codes written out by hand.

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::string codePage932;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

const ConversionCase CONVERSION_CASES[] = {
    // The texts of the result file.
    {"DataALabel", "データＡ： ", "\x83\x66\x81\x5B\x83\x5E\x82\x60\x81\x46 "},
    {"DataBLabel", "データＢ： ", "\x83\x66\x81\x5B\x83\x5E\x82\x61\x81\x46 "},
    {"UnmatchedCount", "データＢで、Ａにマッチしなかったデータ数：",
     "\x83\x66\x81\x5B\x83\x5E\x82\x61\x82\xC5\x81\x41\x82\x60\x82\xC9"
     "\x83\x7D\x83\x62\x83\x60\x82\xB5\x82\xC8\x82\xA9\x82\xC1\x82\xBD"
     "\x83\x66\x81\x5B\x83\x5E\x90\x94\x81\x46"},
    {"AsciiTitle", " [KORVEN DATA FILE @ 200615]",
     " [KORVEN DATA FILE @ 200615]"},
    // 成 90 AC, 績 90 D1, 表 95 5C.
    {"FileName", "成績表.csv", "\x90\xAC\x90\xD1\x95\x5C.csv"},
    {"HalfWidthKatakana", "ｶﾀｶﾅ,ｱ", "\xB6\xC0\xB6\xC5,\xB1"},
    {"SchoolWords", "学校,年,組,番,名前,点数",
     "\x8A\x77\x8D\x5A,\x94\x4E,\x91\x67,\x94\xD4,\x96\xBC\x91\x4F,"
     "\x93\x5F\x90\x94"},
    {"Subjects", "国語,算数,理科,社会,英語,音楽,体育",
     "\x8D\x91\x8C\xEA,\x8E\x5A\x90\x94,\x97\x9D\x89\xC8,\x8E\xD0\x89\xEF,"
     "\x89\x70\x8C\xEA,\x89\xB9\x8A\x79,\x91\xCC\x88\xE7"},
    {"Totals", "合計,平均,欠席,出席,備考,氏名",
     "\x8D\x87\x8C\x76,\x95\xBD\x8B\xCF,\x8C\x87\x90\xC8,\x8F\x6F\x90\xC8,"
     "\x94\xF5\x8D\x6C,\x8E\x81\x96\xBC"},
    {"FullWidthDigitsAndLetters", "０９ＡＺａｚ",
     "\x82\x4F\x82\x58\x82\x60\x82\x79\x82\x81\x82\x9A"},
    {"Punctuation", "〇～－・「」",
     "\x81\x5A\x81\x60\x81\x7C\x81\x45\x81\x75\x81\x76"},
    {"Marks", "○×△◎※〒", "\x81\x9B\x81\x7E\x81\xA2\x81\x9D\x81\xA6\x81\xA7"},
    {"NecSpecials", "①⑳№℡㈱", "\x87\x40\x87\x53\x87\x82\x87\x84\x87\x8A"},
    // Where one character has several codes, the one Windows writes.
    {"ApproximatelyEqualFromJisRow", "≒", "\x81\xE0"},
    {"RomanNumeralFromNecRow", "Ⅰ", "\x87\x54"},
    {"SmallRomanNumeralFromIbmRows", "ⅰ", "\xFA\x40"},
    {"NotSignFromJisRow", "￢", "\x81\xCA"},
    {"BecauseFromJisRow", "∵", "\x81\xE6"},
    {"IbmKanjiFromIbmRows", "纊", "\xFA\x5C"},
};

class CodePage932Conversion : public ::testing::TestWithParam<ConversionCase> {
};

TEST_P(CodePage932Conversion, WritesTheHandWrittenBytes) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(converted(c.utf8, c.utf8.size()), c.codePage932);
}

TEST_P(CodePage932Conversion, FitsExactlyIntoItsLength) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(converted(c.utf8, c.codePage932.size()), c.codePage932);
  EXPECT_EQ(converted(c.utf8, c.codePage932.size() - 1), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Texts, CodePage932Conversion,
                         ::testing::ValuesIn(CONVERSION_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(CodePage932Conversion, PassesAsciiUnchanged) {
  std::string ascii;
  for (int byte = 0; byte < 0x80; ++byte) ascii += static_cast<char>(byte);
  EXPECT_EQ(converted(ascii, ascii.size()), ascii);
}

TEST(CodePage932Conversion, WritesNothingForNothing) {
  EXPECT_EQ(toCodePage932("", {}), std::size_t{0});
}

// ---------------------------------------------------------------------------
// Conversions that fail.

struct FailureCase {
  const char* name;
  std::string utf8;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const FailureCase FAILURE_CASES[] = {
    {"AccentedLetter", "caf\xC3\xA9"},
    {"Emoji", "\xF0\x9F\x98\x80"},
    {"KanjiBeyondBasicPlane", "\xF0\xA0\xAE\xB7"},  // 𠮷
    {"WaveDash", "\xE3\x80\x9C"},                   // U+301C, not ～ U+FF5E
    {"MinusSign", "\xE2\x88\x92"},                  // U+2212, not － U+FF0D
    {"NoCharacterAfterGoodOnes", "データ\xEF\xBF\xBF"},  // U+FFFF
    {"Overlong", "a\xC0\xAF"},
    {"Surrogate", "\xED\xA0\x80"},
    {"CutShort", "デ\xE3\x83"},
    {"LoneContinuation", "\x80"},
    {"ShiftJisBytes", "\x96\x6B\x96\xEC"},
};

class CodePage932Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CodePage932Failure, GivesNothing) {
  EXPECT_EQ(converted(GetParam().utf8, 64), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Texts, CodePage932Failure,
                         ::testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Round trips of the characters of school work, read back through the table.

std::u32string run(char32_t first, char32_t last) {
  std::u32string characters;
  for (char32_t scalar = first; scalar <= last; ++scalar) characters += scalar;
  return characters;
}

struct CharacterGroup {
  const char* name;
  std::u32string characters;
};

void PrintTo(const CharacterGroup& c, std::ostream* out) { *out << c.name; }

const CharacterGroup SCHOOL_CHARACTERS[] = {
    {"Hiragana", run(U'ぁ', U'ん')},
    {"Katakana", run(U'ァ', U'ヶ') + U"ー"},
    {"HalfWidthKatakana", run(U'｡', U'ﾟ')},
    {"Kanji",
     U"学校年組番名前点数国語算数理科社会英語音楽体育合計平均欠席備考"
     U"氏出席順位男女生徒先生担任保護者住所電話学期月日曜"},
    {"FullWidthDigitsAndLetters",
     run(U'０', U'９') + run(U'Ａ', U'Ｚ') + run(U'ａ', U'ｚ')},
    {"Punctuation",
     U"、。，．・：；？！〇～－―‐／＼｜…‥（）「」『』【】〈〉"
     U"＋±×÷＝≠＜＞≦≧々〃"},
    {"Symbols", U"○●◎△▲▽▼□■◇◆☆★※〒→←↑↓♪℃％＃＆＊＠￥＄"},
    {"NumberedAndRoman",
     run(U'①', U'⑳') + run(U'Ⅰ', U'Ⅹ') + run(U'ⅰ', U'ⅹ') + U"№℡㈱㈲㊤㊥㊦㊧㊨"},
};

class SchoolCharacters : public ::testing::TestWithParam<CharacterGroup> {};

TEST_P(SchoolCharacters, ComeBackThroughTheTable) {
  for (const char32_t scalar : GetParam().characters) {
    const std::string utf8 = utf8Of(scalar);
    const std::optional<std::string> code = converted(utf8, utf8.size());
    ASSERT_TRUE(code.has_value()) << unicodeName(scalar);
    const bool halfWidth = scalar >= 0xFF61 && scalar <= 0xFF9F;
    EXPECT_EQ(code->size(), halfWidth ? 1U : 2U) << unicodeName(scalar);
    EXPECT_EQ(decodeOneCharacter(*code), scalar) << unicodeName(scalar);
    const DecodedCharacter read =
        decodeCharacterAt(*code, 0, TextEncoding::ShiftJis);
    EXPECT_TRUE(read.decoded) << unicodeName(scalar);
    EXPECT_EQ(read.scalar, scalar) << unicodeName(scalar);
    EXPECT_EQ(read.length, code->size()) << unicodeName(scalar);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, SchoolCharacters,
                         ::testing::ValuesIn(SCHOOL_CHARACTERS),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The table as a whole.

TEST(CodePage932Table, GivesNoCodeToTwoCharacters) {
  EXPECT_EQ(codePage932Characters().size(), codePage932Table().size());
}

// Every code is one character by the scan's rule, and never longer than the
// UTF-8 form it is written for.
TEST(CodePage932Table, EveryCodeIsOneShiftJisCharacter) {
  for (const CodePage932Entry& entry : codePage932Table()) {
    const std::string code = bytesOfCode(entry.code);
    EXPECT_EQ(nameOf(encodingOf(code)), "ShiftJis")
        << unicodeName(entry.unicode);
    EXPECT_LE(code.size(), utf8Of(entry.unicode).size());
  }
}

TEST(CodePage932Table, LeavesAsciiToTheCode) {
  EXPECT_GE(codePage932Table().front().unicode, 0x80);
  EXPECT_GE(codePage932Decodings().front().code, 0x80);
}

// Every code written for a character reads back as that character, and
// every code read as a character that the table writes otherwise is one
// more code of it: the two tables agree.
TEST(CodePage932Decodings, AgreeWithTheTableWritten) {
  for (const CodePage932Entry& entry : codePage932Table()) {
    const std::string code = bytesOfCode(entry.code);
    const DecodedCharacter read =
        decodeCharacterAt(code, 0, TextEncoding::ShiftJis);
    EXPECT_TRUE(read.decoded && read.scalar == entry.unicode &&
                read.length == code.size())
        << unicodeName(entry.unicode);
  }
  std::size_t neverWritten = 0;
  for (const CodePage932Entry& entry : codePage932Decodings()) {
    const std::optional<std::string> written =
        converted(utf8Of(entry.unicode), 8);
    ASSERT_TRUE(written.has_value()) << unicodeName(entry.unicode);
    if (*written != bytesOfCode(entry.code)) ++neverWritten;
  }
  EXPECT_EQ(codePage932Decodings().size(),
            codePage932Table().size() + neverWritten);
}

struct DecodingCase {
  const char* name;
  std::string bytes;
  TextEncoding encoding;
  std::optional<char32_t> scalar;  // nothing: the first byte reads as nothing
  std::size_t length;
};

void PrintTo(const DecodingCase& c, std::ostream* out) { *out << c.name; }

const DecodingCase DECODING_CASES[] = {
    {"AsciiInShiftJis", "a", TextEncoding::ShiftJis, U'a', 1},
    {"BackslashInShiftJis", "\\", TextEncoding::ShiftJis, U'\\', 1},
    {"TildeInShiftJis", "~", TextEncoding::ShiftJis, U'~', 1},
    {"FullWidthDigitZero", "\x82\x4F", TextEncoding::ShiftJis, U'０', 2},
    {"IdeographicSpace", "\x81\x40", TextEncoding::ShiftJis, U'\u3000', 2},
    {"FullWidthBackslash", "\x81\x5F", TextEncoding::ShiftJis, U'＼', 2},
    {"HalfWidthKatakanaFirst", "\xA1", TextEncoding::ShiftJis, U'｡', 1},
    {"HalfWidthKatakanaLast", "\xDF", TextEncoding::ShiftJis, U'ﾟ', 1},
    {"NecRowSign", "\x87\x90", TextEncoding::ShiftJis, U'≒', 2},
    {"NecSelectedIbmKanji", "\xED\x40", TextEncoding::ShiftJis, U'纊', 2},
    {"NecSelectedIbmQuote", "\xEE\xFC", TextEncoding::ShiftJis, U'＂', 2},
    {"IbmNotSign", "\xFA\x54", TextEncoding::ShiftJis, U'￢', 2},
    {"UserDefinedFirst", "\xF0\x40", TextEncoding::ShiftJis, U'\uE000', 2},
    {"UserDefinedLast", "\xF9\xFC", TextEncoding::ShiftJis, U'\uE757', 2},
    {"UnassignedPair", "\x85\x40", TextEncoding::ShiftJis, std::nullopt, 1},
    {"LeadBeforeAComma", "\x82,", TextEncoding::ShiftJis, std::nullopt, 1},
    {"LeadAtTheEnd", "\x82", TextEncoding::ShiftJis, std::nullopt, 1},
    {"Byte80", "\x80", TextEncoding::ShiftJis, std::nullopt, 1},
    {"ByteA0", "\xA0", TextEncoding::ShiftJis, std::nullopt, 1},
    {"ByteFD", "\xFD", TextEncoding::ShiftJis, std::nullopt, 1},
    {"Utf8TwoBytes", "\xC3\xA9", TextEncoding::Utf8, U'é', 2},
    {"Utf8ThreeBytes", "\xEF\xBC\x90", TextEncoding::Utf8, U'０', 3},
    {"Utf8FourBytes", "\xF0\x9F\x98\x80", TextEncoding::Utf8, U'\U0001F600', 4},
    {"Utf8CutShort", "\xE3\x81", TextEncoding::Utf8, std::nullopt, 1},
    {"Utf8LoneContinuation", "\x81\x82", TextEncoding::Utf8, std::nullopt, 1},
    {"UnknownReadAsUtf8", "\xC3\xA9", TextEncoding::Unknown, U'é', 2},
    {"AsciiSetReadAsUtf8", "\x7F", TextEncoding::Ascii, U'\x7F', 1},
};

class CharacterDecoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(CharacterDecoding, ReadsTheFirstCharacter) {
  const DecodingCase& c = GetParam();
  const DecodedCharacter read = decodeCharacterAt(c.bytes, 0, c.encoding);
  EXPECT_EQ(read.decoded, c.scalar.has_value());
  if (c.scalar) {
    EXPECT_EQ(unicodeName(read.scalar), unicodeName(*c.scalar));
  }
  EXPECT_EQ(read.length, c.length);
}

INSTANTIATE_TEST_SUITE_P(Characters, CharacterDecoding,
                         ::testing::ValuesIn(DECODING_CASES),
                         [](const auto& info) { return info.param.name; });

// A file that began with a byte order mark is UTF-8, whatever bytes a
// damaged character left; ASCII stays ASCII.
TEST(EncodingOf, AByteOrderMarkMakesAFileUtf8) {
  const std::string shiftJisLooking = rowsOf({"1,\x96\x6B\x96\xEC"});
  EXPECT_EQ(nameOf(encodingOf(shiftJisLooking)), "ShiftJis");
  EXPECT_EQ(nameOf(encodingOf(shiftJisLooking, true)), "Utf8");
  EXPECT_EQ(nameOf(encodingOf(rowsOf({"1,\xFD"}), true)), "Utf8");
  EXPECT_EQ(nameOf(encodingOf(rowsOf({"1,北野"}), true)), "Utf8");
  EXPECT_EQ(nameOf(encodingOf(rowsOf({"1,a"}), true)), "Ascii");
  EXPECT_EQ(nameOf(encodingOf("", true)), "Ascii");
}

}  // namespace
}  // namespace korven
