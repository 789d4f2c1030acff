#include "run/console_texts.h"
#include "support/expected_texts.h"
#include "support/recording_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace korven {
namespace {

using testing::Piece;
using testing::RecordingSink;

// The value items of all layouts of a message.
std::size_t valueItems(Message message) {
  std::size_t count = 0;
  for (const LineLayout& layout : message) {
    count += static_cast<std::size_t>(countValueItems(layout));
  }
  return count;
}

// Shows a message as the run does, on a recording sink. Each case gives
// exactly the values the message takes.
std::vector<Piece> render(Message message,
                          std::span<const FormatValue> values) {
  RecordingSink sink;
  if (valueItems(message) != values.size()) {
    ADD_FAILURE() << "the message takes " << valueItems(message)
                  << " values, not " << values.size();
    return sink.pieces;
  }
  showMessage(message, values, sink);
  return sink.pieces;
}

std::string joined(const std::vector<Piece>& pieces) {
  std::string all;
  for (const Piece& piece : pieces) all += piece.bytes;
  return all;
}

// The byte lengths of the LF-ended lines of `bytes`, and of the open line
// after the last LF when there is one.
struct Lines {
  std::vector<std::size_t> ended;
  std::optional<std::size_t> open;
  bool operator==(const Lines&) const = default;
};

void PrintTo(const Lines& lines, std::ostream* os) {
  *os << "ended {";
  for (std::size_t length : lines.ended) *os << " " << length;
  *os << " }";
  if (lines.open) *os << " open " << *lines.open;
}

Lines linesOf(const std::string& bytes) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = bytes.find('\n', start)) != std::string::npos;
       start = lf + 1) {
    lines.ended.push_back(lf - start);
  }
  if (start < bytes.size()) lines.open = bytes.size() - start;
  return lines;
}

struct MessageCase {
  std::string name;
  const Message* message;
  std::optional<std::int32_t> intValue;  // the message's value, if any
  std::optional<std::string> stringValue;
  std::string bytes;
  Lines lines;

  std::vector<FormatValue> values() const {
    if (intValue) return {FormatValue::of(*intValue)};
    if (stringValue) return {FormatValue::of(std::string_view(*stringValue))};
    return {};
  }
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ConsoleTextTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ConsoleTextTest, HasItsBytesAndLineLengths) {
  const MessageCase& c = GetParam();
  const std::string bytes = joined(render(*c.message, c.values()));
  EXPECT_EQ(bytes, c.bytes);
  EXPECT_EQ(linesOf(bytes), c.lines);
}

// Each line reaches the console as one piece ending with its LF; only a
// prompt's last piece is an open line.
TEST_P(ConsoleTextTest, TravelsAsOnePiecePerLine) {
  const MessageCase& c = GetParam();
  const std::vector<Piece> pieces = render(*c.message, c.values());
  ASSERT_FALSE(pieces.empty());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    const bool last = i + 1 == pieces.size();
    const auto lfs = std::count(piece.bytes.begin(), piece.bytes.end(), '\n');
    if (last && c.lines.open) {
      EXPECT_FALSE(piece.endsLine);
      EXPECT_EQ(lfs, 0);
    } else {
      EXPECT_TRUE(piece.endsLine) << "piece " << i;
      EXPECT_EQ(lfs, 1) << "piece " << i;
      EXPECT_EQ(piece.bytes.back(), '\n') << "piece " << i;
    }
  }
}

// A count in a field of five.
MessageCase countCase(std::string name, const Message* message,
                      std::string (*expected)(int), std::int32_t value) {
  return {std::move(name), message,         value,
          std::nullopt,    expected(value), {{0, 56}, std::nullopt}};
}

// A count in a field of three.
MessageCase unmatchedCase(std::string name, std::int32_t value) {
  return {std::move(name),
          &UnmatchedConsoleText,
          value,
          std::nullopt,
          testing::unmatchedConsoleText(value),
          {{0, 80}, std::nullopt}};
}

// A name of exactly the given bytes; the message shows all of them.
MessageCase resultNameCase(std::string name, const std::string& resultName) {
  return {std::move(name),
          &ResultNameText,
          std::nullopt,
          resultName,
          testing::resultNameText(resultName),
          {{0, 50 + resultName.size()}, std::nullopt}};
}

// A message without values.
MessageCase plainCase(std::string name, const Message* message,
                      std::string bytes, Lines lines) {
  return {std::move(name), message,          std::nullopt,
          std::nullopt,    std::move(bytes), std::move(lines)};
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ConsoleTextTest,
    ::testing::Values(
        plainCase("Banner", &BannerText, testing::bannerText(),
                  {{0, 53, 63, 53, 10}, std::nullopt}),
        plainCase("Help", &HelpText, testing::helpText(),
                  {{0, 73, 0, 29, 28, 33, 39, 16, 0, 28, 30, 25},
                   std::nullopt}),
        plainCase("PromptA", &PromptA, testing::promptA(), {{0}, 16}),
        plainCase("PromptB", &PromptB, testing::promptB(), {{0, 0}, 16}),
        MessageCase{"Overflow",
                    &OverflowText,
                    3000,
                    std::nullopt,
                    testing::overflowText(),
                    {{0, 0, 62}, std::nullopt}},
        countCase("CountAZero", &CountAText, testing::countAText, 0),
        countCase("CountA123", &CountAText, testing::countAText, 123),
        countCase("CountA2999", &CountAText, testing::countAText, 2999),
        countCase("CountBZero", &CountBText, testing::countBText, 0),
        countCase("CountB45", &CountBText, testing::countBText, 45),
        countCase("CountB2999", &CountBText, testing::countBText, 2999),
        plainCase("NoDot", &NoDotText, testing::noDotText(),
                  {{0, 95, 56}, std::nullopt}),
        resultNameCase("ResultName", "b.KORVEN.csv"),
        resultNameCase("ResultNameWithBlanks", " b c .KORVEN.csv"),
        resultNameCase("ResultNameLongest",
                       std::string(79, 'n') + ".KORVEN.csv"),
        unmatchedCase("Unmatched7", 7), unmatchedCase("Unmatched999", 999),
        unmatchedCase("Unmatched1000", 1000),
        plainCase("Finished", &FinishedText, testing::finishedText(),
                  {{0, 0, 73}, std::nullopt}),
        plainCase("LongName", &LongNameText, testing::longNameText(),
                  {{0, 0, 96}, std::nullopt}),
        plainCase("PressReturnToClose", &PressReturnToCloseText,
                  testing::pressReturnToCloseText(), {{0}, 55})),
    [](const auto& info) { return info.param.name; });

// The lengths above are only as good as the characters they are made of:
// every non-ASCII character of the texts takes 3 bytes.
TEST(ConsoleTextBytesTest, FullWidthCharactersTakeThreeBytes) {
  for (std::string_view character : {"Ａ", "Ｂ", "１", "２", "／", "！", "．",
                                     "、", "。", "・", "ー", "→", "…"}) {
    EXPECT_EQ(character.size(), 3U) << character;
  }
  EXPECT_EQ(DataSetLetterA, testing::LETTER_A);
  EXPECT_EQ(DataSetLetterB, testing::LETTER_B);
}

struct RefusalCase {
  std::string name;
  const Message* message;
  std::string_view letter;
  std::int32_t lineNumber;
  std::optional<std::int32_t> fieldNumber;
  std::string bytes;
  int textLines = 1;
};

// The columns `line` takes on a Japanese console: every character beyond
// ASCII counted as full-width, which none is more than.
std::size_t consoleColumns(std::string_view line) {
  std::size_t columns = 0;
  for (const char byte : line) {
    const auto unit = static_cast<unsigned char>(byte);
    if (unit < 0x80) {
      ++columns;
    } else if (unit >= 0xC0) {
      columns += 2;  // the first byte of a character beyond ASCII
    }
  }
  return columns;
}

class RefusalTextTest : public ::testing::TestWithParam<RefusalCase> {};

std::string rendered(const RefusalCase& c) {
  std::vector<FormatValue> values = {FormatValue::of(c.letter),
                                     FormatValue::of(c.lineNumber)};
  if (c.fieldNumber) values.push_back(FormatValue::of(*c.fieldNumber));
  return joined(render(*c.message, values));
}

TEST_P(RefusalTextTest, HasItsBytes) {
  EXPECT_EQ(rendered(GetParam()), GetParam().bytes);
}

TEST_P(RefusalTextTest, NamesTheSetAndTheLine) {
  const RefusalCase& c = GetParam();
  const std::string bytes = rendered(c);

  ASSERT_GE(bytes.size(), 4U);
  EXPECT_EQ(bytes.substr(0, 2), "\n\n");
  EXPECT_NE(bytes[2], '\n');
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2 + c.textLines)
      << "the lines of text after the two LFs";
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    EXPECT_LE(consoleColumns(line), 80U) << line;
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
  }
  EXPECT_NE(bytes.find(c.letter), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(std::to_string(c.lineNumber)), std::string::npos)
      << bytes;
}

using testing::LETTER_A;
using testing::LETTER_B;
using testing::longFieldText;
using testing::longLineText;
using testing::tooManyFieldsText;

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTextTest,
    ::testing::Values(RefusalCase{"LongLineA",
                                  &LongLineText,
                                  DataSetLetterA,
                                  1234,
                                  {},
                                  longLineText(LETTER_A, 1234)},
                      RefusalCase{"LongLineB",
                                  &LongLineText,
                                  DataSetLetterB,
                                  7,
                                  {},
                                  longLineText(LETTER_B, 7)},
                      RefusalCase{"LongFieldA", &LongFieldText, DataSetLetterA,
                                  2999, 6, longFieldText(LETTER_A, 2999, 6), 2},
                      RefusalCase{"LongFieldB", &LongFieldText, DataSetLetterB,
                                  1357, 2, longFieldText(LETTER_B, 1357, 2), 2},
                      RefusalCase{"TooManyFieldsA",
                                  &TooManyFieldsText,
                                  DataSetLetterA,
                                  15,
                                  {},
                                  tooManyFieldsText(LETTER_A, 15)},
                      RefusalCase{"TooManyFieldsB",
                                  &TooManyFieldsText,
                                  DataSetLetterB,
                                  2998,
                                  {},
                                  tooManyFieldsText(LETTER_B, 2998)}),
    [](const auto& info) { return info.param.name; });

// The messages of several values: each line one piece, each within 80
// columns, the numbers without padding, the keys as given.
struct ValuesCase {
  std::string name;
  const Message* message;
  std::vector<FormatValue> values;
  std::string bytes;
  Lines lines;
};

void PrintTo(const ValuesCase& c, std::ostream* os) { *os << c.name; }

class MessageWithValues : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(MessageWithValues, HasItsBytesOneLineAPieceWithinEightyColumns) {
  const ValuesCase& c = GetParam();
  const std::vector<Piece> pieces = render(*c.message, c.values);
  const std::string bytes = joined(pieces);
  EXPECT_EQ(bytes, c.bytes);
  EXPECT_EQ(linesOf(bytes), c.lines);
  ASSERT_EQ(pieces.size(), c.lines.ended.size());
  for (const Piece& piece : pieces) {
    EXPECT_TRUE(piece.endsLine);
    EXPECT_EQ(std::count(piece.bytes.begin(), piece.bytes.end(), '\n'), 1);
    EXPECT_LE(consoleColumns(piece.bytes), 81U) << piece.bytes;
  }
}

const std::string_view SHIFT_JIS_NAME = EncodingNameShiftJis;
const std::string_view UTF8_NAME = EncodingNameUtf8;

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageWithValues,
    ::testing::Values(
        ValuesCase{"NearMissCount",
                   &NearMissCountText,
                   {FormatValue::of(2999)},
                   testing::nearMissCountText(2999),
                   {{110}, std::nullopt}},
        ValuesCase{"NearMissEveryKind",
                   &NearMissKindsText,
                   {FormatValue::of(testing::EVERY_NEAR_MISS_KIND)},
                   testing::nearMissKindsText(testing::EVERY_NEAR_MISS_KIND),
                   {{112}, std::nullopt}},
        ValuesCase{"NearMissExample",
                   &NearMissExampleText,
                   {FormatValue::of(12), FormatValue::of("３０１０１"),
                    FormatValue::of(5), FormatValue::of("30101")},
                   testing::nearMissExampleText({12, "３０１０１", 5, "30101"}),
                   {{84}, std::nullopt}},
        // Numbers of every width stand without padding; a key may be empty.
        ValuesCase{"NearMissExampleWideNumbersAndEmptyKeys",
                   &NearMissExampleText,
                   {FormatValue::of(2999), FormatValue::of(""),
                    FormatValue::of(1), FormatValue::of("\"\"")},
                   testing::nearMissExampleText({2999, "", 1, "\"\""}),
                   {{68}, std::nullopt}},
        ValuesCase{"NearMissAdvice",
                   &NearMissAdviceText,
                   {},
                   testing::nearMissAdviceText(),
                   {{75, 109}, std::nullopt}},
        ValuesCase{
            "TwoEncodingsShiftJisA",
            &TwoEncodingsText,
            {FormatValue::of(SHIFT_JIS_NAME), FormatValue::of(UTF8_NAME)},
            testing::twoEncodingsText("Shift_JIS", "UTF-8"),
            {{94, 102}, std::nullopt}},
        ValuesCase{
            "TwoEncodingsShiftJisB",
            &TwoEncodingsText,
            {FormatValue::of(UTF8_NAME), FormatValue::of(SHIFT_JIS_NAME)},
            testing::twoEncodingsText("UTF-8", "Shift_JIS"),
            {{94, 102}, std::nullopt}}),
    [](const auto& info) { return info.param.name; });

// Three lines within 80 columns for names as long as those of the office's
// example, the last two the way out, after the two empty lines of every
// refusal.
TEST(ResultOfAnotherBText, SaysTheWayOutInThreeLines) {
  const FormatValue values[] = {FormatValue::of("R6.KORVEN.csv"),
                                FormatValue::of("R6.1学期点数.csv")};
  const std::string bytes = joined(render(ResultOfAnotherBText, values));
  EXPECT_EQ(bytes,
            testing::resultOfAnotherBText("R6.KORVEN.csv", "R6.1学期点数.csv"));
  EXPECT_EQ(linesOf(bytes), (Lines{{0, 0, 103, 112, 112}, std::nullopt}));
  std::string_view rest(bytes);
  for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;
       rest.remove_prefix(lf + 1)) {
    EXPECT_LE(consoleColumns(rest.substr(0, lf)), 80U) << rest.substr(0, lf);
  }
}

// The kinds found, in the order of the steps, joined by "、"; every kind
// where none is found.
TEST(NearMissKindNames, NameTheKindsFoundInTheirOrder) {
  const auto bit = [](KeyStep step) { return stepBit(step); };
  struct Case {
    KeySteps kinds;
    std::string names;
  };
  for (const Case& c :
       {Case{0, testing::EVERY_NEAR_MISS_KIND},
        Case{EVERY_KEY_STEP, testing::EVERY_NEAR_MISS_KIND},
        Case{bit(KeyStep::Quotes), "引用符"},
        Case{bit(KeyStep::LetterCase) | bit(KeyStep::FullWidth),
             "全角・半角、英字の大文字・小文字"},
        Case{everyStepBut(KeyStep::Quotes),
             "全角・半角、前後の空白、先頭の0、英字の大文字・小文字"}}) {
    std::array<char, NEAR_MISS_KINDS_ROOM> room;
    EXPECT_EQ(namesOfKinds(c.kinds, room), c.names);
  }
}

// Two lines within 80 columns, after the two empty lines of every refusal
// while a data set loads.
TEST(NotCsvText, NamesTheSetInTwoLines) {
  for (const auto& [letter, expectedLetter] :
       {std::pair{DataSetLetterA, LETTER_A},
        std::pair{DataSetLetterB, LETTER_B}}) {
    const FormatValue values[] = {FormatValue::of(letter)};
    const std::string bytes = joined(render(NotCsvText, values));
    EXPECT_EQ(bytes, testing::notCsvText(expectedLetter));
    EXPECT_EQ(linesOf(bytes), (Lines{{0, 0, 106, 97}, std::nullopt}));
    std::string_view rest(bytes);
    for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;
         rest.remove_prefix(lf + 1)) {
      EXPECT_LE(consoleColumns(rest.substr(0, lf)), 80U) << rest.substr(0, lf);
    }
  }
}

}  // namespace
}  // namespace korven
