#include "format/formatted_output.h"
#include "dataset/limits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/text.h"
#include "support/recording_sink.h"

namespace korven {
namespace {

using testing::Piece;
using testing::RecordingSink;

std::vector<Piece> written(LineLayout layout,
                           std::span<const FormatValue> values = {}) {
  RecordingSink sink;
  writeFormatted(sink, layout, values);
  return sink.pieces;
}

// --- The integer rule ------------------------------------------------------

struct IntegerCase {
  int width;
  std::int32_t value;
  std::string field;
};

class IntegerRuleTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRuleTest, FormatIntegerFillsExactlyTheWidth) {
  const IntegerCase& c = GetParam();
  std::string out(static_cast<std::size_t>(c.width), '#');
  formatInteger(c.value, out);
  EXPECT_EQ(out, c.field);
}

TEST_P(IntegerRuleTest, IntFieldWritesTheSameBytesAsALine) {
  const IntegerCase& c = GetParam();
  const LayoutItem layout[] = {intField(c.width)};
  const FormatValue values[] = {FormatValue::of(c.value)};
  EXPECT_EQ(written(layout, values),
            (std::vector<Piece>{{c.field + "\n", true}}));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, IntegerRuleTest,
    ::testing::Values(
        // Width 1: 0 to 9 are shown, everything else is one asterisk.
        IntegerCase{1, 0, "0"}, IntegerCase{1, 9, "9"}, IntegerCase{1, 10, "*"},
        IntegerCase{1, -1, "*"}, IntegerCase{1, INT32_MIN, "*"},
        IntegerCase{1, INT32_MAX, "*"},
        // Width 3: -99 to 999.
        IntegerCase{3, 0, "  0"}, IntegerCase{3, 7, "  7"},
        IntegerCase{3, 999, "999"}, IntegerCase{3, 1000, "***"},
        IntegerCase{3, -1, " -1"}, IntegerCase{3, -99, "-99"},
        IntegerCase{3, -100, "***"}, IntegerCase{3, INT32_MIN, "***"},
        // Width 5: -9999 to 99999.
        IntegerCase{5, 0, "    0"}, IntegerCase{5, 3000, " 3000"},
        IntegerCase{5, 2999, " 2999"}, IntegerCase{5, 99999, "99999"},
        IntegerCase{5, 100000, "*****"}, IntegerCase{5, -1, "   -1"},
        IntegerCase{5, -9999, "-9999"}, IntegerCase{5, -10000, "*****"},
        IntegerCase{5, INT32_MIN, "*****"},
        // Width 11 holds every 32-bit value.
        IntegerCase{11, 0, "          0"}, IntegerCase{11, -42, "        -42"},
        IntegerCase{11, INT32_MAX, " 2147483647"},
        IntegerCase{11, INT32_MIN, "-2147483648"},
        IntegerCase{11, INT32_MIN + 1, "-2147483647"}));

// A number takes as many bytes as its digits and sign, with nothing around
// it, and counts as a value item.
TEST(NumberItemTest, WritesTheDigitsWithoutPadding) {
  const LayoutItem layout[] = {text("["), number(), text("]")};
  EXPECT_EQ(countValueItems(layout), 1);
  for (const auto& [value, bytes] :
       {std::pair{0, "0"}, std::pair{7, "7"}, std::pair{10, "10"},
        std::pair{2999, "2999"}, std::pair{-1, "-1"}, std::pair{-10, "-10"},
        std::pair{INT32_MAX, "2147483647"},
        std::pair{INT32_MIN, "-2147483648"}}) {
    const FormatValue values[] = {FormatValue::of(value)};
    EXPECT_EQ(written(layout, values),
              (std::vector<Piece>{{"[" + std::string(bytes) + "]\n", true}}));
  }
}

// --- Layouts written to a channel -------------------------------------------

TEST(WriteFormattedTest, TextIsWrittenAsItStandsAndTheLineEnded) {
  const LayoutItem layout[] = {text("a,=\"b\" ")};
  EXPECT_EQ(written(layout), (std::vector<Piece>{{"a,=\"b\" \n", true}}));
}

TEST(WriteFormattedTest, BlanksAreWrittenInFrontOfTheNextText) {
  const LayoutItem layout[] = {blanks(10), text("→ x"), blanks(1), blanks(2),
                               text("y")};
  const auto pieces = written(layout);
  ASSERT_EQ(pieces,
            (std::vector<Piece>{{std::string(10, ' ') + "→ x   y\n", true}}));
  EXPECT_EQ(static_cast<unsigned char>(pieces[0].bytes[10]), 0xE2);
}

TEST(WriteFormattedTest, BlanksBeforeALineBreakOrTheEndAreDropped) {
  const LayoutItem layout[] = {text("a"), blanks(3), lineBreak(),
                               blanks(2), text("b"), blanks(10)};
  EXPECT_EQ(written(layout),
            (std::vector<Piece>{{"a\n", true}, {"  b\n", true}}));
}

TEST(WriteFormattedTest, RepeatWritesItsItemsThatManyTimes) {
  static constexpr LayoutItem EQUALS[] = {text("=")};
  const LayoutItem rule[] = {blanks(1), repeat(52, EQUALS)};
  EXPECT_EQ(written(rule),
            (std::vector<Piece>{{" " + std::string(52, '=') + "\n", true}}));

  // Blanks inside a repeat wait for the next text, also across rounds.
  static constexpr LayoutItem GROUP[] = {text("ab"), blanks(1)};
  const LayoutItem grouped[] = {repeat(3, GROUP), text("c")};
  EXPECT_EQ(written(grouped), (std::vector<Piece>{{"ab ab ab c\n", true}}));
}

TEST(WriteFormattedTest, EveryLineBreakEndsALine) {
  const LayoutItem one[] = {lineBreak(), text("x")};
  EXPECT_EQ(written(one), (std::vector<Piece>{{"\n", true}, {"x\n", true}}));

  const LayoutItem two[] = {lineBreak(), lineBreak(), text("x")};
  EXPECT_EQ(written(two),
            (std::vector<Piece>{{"\n", true}, {"\n", true}, {"x\n", true}}));

  const LayoutItem onlyBreaks[] = {lineBreak(), lineBreak()};
  EXPECT_EQ(written(onlyBreaks),
            (std::vector<Piece>{{"\n", true}, {"\n", true}, {"\n", true}}));
}

TEST(WriteFormattedTest, HoldLineKeepsTheLineOpen) {
  const LayoutItem prompt[] = {lineBreak(), blanks(1), text("P >"),
                               blanks(1),   text(" "), holdLine()};
  EXPECT_EQ(written(prompt),
            (std::vector<Piece>{{"\n", true}, {" P >  ", false}}));
}

TEST(WriteFormattedTest, TheNextLayoutsLineBreakEndsTheHeldLine) {
  const LayoutItem prompt[] = {lineBreak(), text(" P > "), holdLine()};
  const LayoutItem answer[] = {lineBreak(), blanks(2), text("next")};
  RecordingSink sink;
  writeFormatted(sink, prompt, {});
  writeFormatted(sink, answer, {});
  EXPECT_EQ(sink.bytes(), "\n P > \n  next\n");
}

TEST(WriteFormattedTest, ValuesAreTakenInOrder) {
  const LayoutItem layout[] = {intField(3), string(), blanks(1), intField(1),
                               fittedString(2)};
  const FormatValue values[] = {FormatValue::of(7), FormatValue::of("ab"),
                                FormatValue::of(5), FormatValue::of("c")};
  EXPECT_EQ(written(layout, values),
            (std::vector<Piece>{{"  7ab 5 c\n", true}}));
}

struct StringCase {
  std::string name;
  std::vector<LayoutItem> layout;
  std::string value;
  std::string line;  // without its LF
};

class StringItemTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringItemTest, WritesTheValueAsTheRuleSays) {
  const StringCase& c = GetParam();
  const FormatValue values[] = {FormatValue::of(c.value)};
  EXPECT_EQ(written(c.layout, values),
            (std::vector<Piece>{{c.line + "\n", true}}));
}

INSTANTIATE_TEST_SUITE_P(
    Strings, StringItemTest,
    ::testing::Values(
        StringCase{"EmptyValueAloneGivesAnEmptyLine", {string()}, "", ""},
        StringCase{"EmptyValueWritesNothing",
                   {text("a"), string(), text("b")},
                   "",
                   "ab"},
        StringCase{"EmptyValueStillTakesThePendingBlanks",
                   {text("a"), blanks(2), string()},
                   "",
                   "a  "},
        StringCase{"TrailingBlanksAreKept", {string()}, "x.csv  ", "x.csv  "},
        StringCase{"LeadingBlanksAreKept",
                   {text("|"), string(), text("|")},
                   "  x ",
                   "|  x |"},
        StringCase{"NoTerminatorIsLookedFor",
                   {string(), text("|")},
                   std::string("a\0b", 3),
                   std::string("a\0b|", 4)},
        StringCase{"FittedOneByteIsThatByte", {fittedString(1)}, "A", "A"},
        StringCase{"FittedLongerIsCut", {fittedString(1)}, "ABC", "A"},
        StringCase{"FittedWiderIsCutToItsFirstBytes",
                   {fittedString(3)},
                   "ABCDE",
                   "ABC"},
        StringCase{"FittedExactIsUnchanged", {fittedString(3)}, "ABC", "ABC"},
        StringCase{"FittedNarrowerIsRightAligned",
                   {text("|"), fittedString(4)},
                   "AB",
                   "|  AB"},
        StringCase{"FittedEmptyIsAllBlanks",
                   {text("|"), fittedString(3), text("|")},
                   "",
                   "|   |"},
        StringCase{"FittedAddsToPendingBlanks",
                   {text("|"), blanks(2), fittedString(3)},
                   "A",
                   "|    A"}),
    [](const auto& info) { return info.param.name; });

// A line longer than the gatherer's own buffer travels in several pieces;
// only the last one ends the line, and no byte is lost or added.
std::string patterned(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) {
    bytes += static_cast<char>('a' + static_cast<int>(i % 26));
  }
  return bytes;
}

void expectOnlyLastPieceEndsTheLine(const std::vector<Piece>& pieces,
                                    bool lastEnds) {
  ASSERT_GT(pieces.size(), 1U);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_FALSE(pieces[i].endsLine) << "piece " << i;
  }
  EXPECT_EQ(pieces.back().endsLine, lastEnds);
}

TEST(WriteFormattedTest, ALongLinePassesThroughUnchanged) {
  const std::string long_text = patterned(1300);
  const LayoutItem layout[] = {blanks(700), text(long_text), text("!")};
  RecordingSink sink;
  writeFormatted(sink, layout, {});
  EXPECT_EQ(sink.bytes(), std::string(700, ' ') + long_text + "!\n");
  expectOnlyLastPieceEndsTheLine(sink.pieces, true);
}

TEST(WriteFormattedTest, ALongOpenLinePassesThroughUnchanged) {
  const std::string long_text = patterned(1024);  // exactly two buffers
  const LayoutItem layout[] = {text(long_text), holdLine()};
  RecordingSink sink;
  writeFormatted(sink, layout, {});
  EXPECT_EQ(sink.bytes(), long_text);
  expectOnlyLastPieceEndsTheLine(sink.pieces, false);
}

TEST(WriteFormattedTest, ALineFillingTheBufferExactlyStillEndsWithItsLF) {
  const std::string long_text = patterned(512);
  const LayoutItem layout[] = {text(long_text)};
  RecordingSink sink;
  writeFormatted(sink, layout, {});
  EXPECT_EQ(sink.bytes(), long_text + "\n");
  ASSERT_FALSE(sink.pieces.empty());
  EXPECT_TRUE(sink.pieces.back().endsLine);
}

// --- Writing into a slice ---------------------------------------------------

constexpr LayoutItem LABEL[] = {fittedString(1), intField(1), text(",")};
constexpr char SENTINEL = '#';

LineBuffer sentinelBuffer() {
  LineBuffer buffer;
  buffer.fill(SENTINEL);
  return buffer;
}

// The buffer's bytes outside [first, first + length) are all the sentinel.
void expectUntouchedOutside(const LineBuffer& buffer, std::size_t first,
                            std::size_t length) {
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    if (i >= first && i < first + length) continue;
    EXPECT_EQ(buffer[i], SENTINEL) << "byte " << i;
  }
}

struct SliceCase {
  std::size_t first;  // index of the slice's first byte
  std::size_t length;
  std::int32_t number;
  std::string bytes;
};

class FormatIntoSliceTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(FormatIntoSliceTest, FillsOnlyTheSlice) {
  const SliceCase& c = GetParam();
  LineBuffer buffer = sentinelBuffer();
  const FormatValue values[] = {FormatValue::of("A"),
                                FormatValue::of(c.number)};
  formatIntoSlice(std::span<char>(buffer).subspan(c.first, c.length), LABEL,
                  values);
  EXPECT_EQ(std::string(buffer.data() + c.first, c.length), c.bytes);
  expectUntouchedOutside(buffer, c.first, c.length);
}

INSTANTIATE_TEST_SUITE_P(Slices, FormatIntoSliceTest,
                         ::testing::Values(SliceCase{9, 3, 2, "A2,"},
                                           SliceCase{9, 3, 10, "A*,"},
                                           SliceCase{9, 3, -1, "A*,"},
                                           SliceCase{0, 3, 0, "A0,"},
                                           SliceCase{77, 3, 9, "A9,"},
                                           SliceCase{20, 7, 2, "A2,    "}));

TEST(FormatIntoSliceOneByteTest, WritesTheCommaAlone) {
  LineBuffer buffer = sentinelBuffer();
  const LayoutItem comma[] = {text(",")};
  formatIntoSlice(std::span<char>(buffer).subspan(40, 1), comma, {});
  EXPECT_EQ(buffer[40], ',');
  expectUntouchedOutside(buffer, 40, 1);
}

TEST(FormatIntoSliceDeathTest, OverflowingTheSliceAborts) {
  const FormatValue values[] = {FormatValue::of("A"), FormatValue::of(2)};
  EXPECT_DEATH(
      {
        LineBuffer buffer = sentinelBuffer();
        formatIntoSlice(std::span<char>(buffer).subspan(9, 2), LABEL, values);
      },
      "");
}

}  // namespace
}  // namespace korven
