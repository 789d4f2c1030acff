#include "dataset/splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/split_model.h"
#include "support/text_helpers.h"

namespace korven {
namespace {

using testing::bytesOf;
using testing::lineOf;
using testing::splitModel;

using GuardedText = testing::GuardedBuffer<ROW_TEXT_WIDTH>;

SplitLine split(const std::string& line, GuardedText& room) {
  return splitDataLine(line, RowTextRoom(room.bytes));
}

struct SplitCase {
  const char* name;
  std::string line;
  int fieldCount;
  std::string text;  // the first six fields, each without trailing blanks
  int firstOverlongField = 0;
  int lastFilledField = 0;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitterCase : public ::testing::TestWithParam<SplitCase> {};

// The line is split the same whether it comes with its blank padding or
// without it.
TEST_P(SplitterCase, GivesTheTextAndCounts) {
  const SplitCase& c = GetParam();
  for (const std::string& line : {c.line, bytesOf(lineOf(c.line))}) {
    GuardedText room;
    const SplitLine got = split(line, room);
    EXPECT_EQ(got.fieldCount, c.fieldCount);
    EXPECT_EQ(got.firstOverlongField, c.firstOverlongField);
    EXPECT_EQ(got.lastFilledField, c.lastFilledField);
    EXPECT_EQ(got.keptFields, std::min(c.fieldCount, MAX_FIELDS));
    ASSERT_EQ(got.textLength, c.text.size());
    EXPECT_EQ(std::string(room.bytes.data(), got.textLength), c.text);
    EXPECT_EQ(got.keyLength, c.text.find(','));
    EXPECT_TRUE(room.guardKept());
  }
}

const std::string X40(40, 'x');
const std::string Y41 = std::string(40, 'y') + "z";

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitterCase,
    ::testing::Values(
        SplitCase{"BlankLine", std::string(80, ' '), 1, ","},
        SplitCase{"HelpExample", "27101C,北野, 13", 3, "27101C,北野, 13,", 0,
                  3},
        SplitCase{"LeadingComma", ",k", 2, ",k,", 0, 2},
        SplitCase{"FinalComma", "a,b,", 3, "a,b,,", 0, 2},
        SplitCase{"FinalCommaThenBlanks", "a,b,     ", 3, "a,b,,", 0, 2},
        SplitCase{"AdjacentCommas", "a,,b", 3, "a,,b,", 0, 3},
        SplitCase{"QuotesDoNotProtectAComma", "\"x,y\",z", 3, "\"x,y\",z,", 0,
                  3},
        SplitCase{"BlanksInsideAreContent", "  a b ,  c", 2, "  a b,  c,", 0,
                  2},
        SplitCase{"TabAndNulAreContent", std::string("a\t,\0,\t", 6), 3,
                  std::string("a\t,\0,\t,", 7), 0, 3},
        SplitCase{"FullWidthCommaIsContent", "Ａ，Ｂ", 1, "Ａ，Ｂ,", 0, 1},
        SplitCase{"FieldOfFortyBytes", X40 + ",b", 2, X40 + ",b,", 0, 2},
        SplitCase{"FieldOfFortyOneBytes", "a," + Y41 + ",c", 3,
                  "a," + Y41 + ",c,", 2, 3},
        SplitCase{"FortyOneBytesEndingInABlankBeforeAComma", X40 + " ,b", 2,
                  X40 + ",b,", 0, 2},
        SplitCase{"EightyBytesWithoutAComma",
                  std::string(40, 'p') + std::string(40, 'q'), 1,
                  std::string(40, 'p') + std::string(40, 'q') + ",", 1, 1},
        SplitCase{"CommaAsTheEightiethByte",
                  std::string(39, 'p') + "," + std::string(39, 'q') + ",", 3,
                  std::string(39, 'p') + "," + std::string(39, 'q') + ",,", 0,
                  2},
        SplitCase{"FieldOfBlanksOnlyIsEmpty", "a,   ,", 3, "a,,,", 0, 1},
        SplitCase{"BlanksOnlyAtTheStart", "   ", 1, ",", 0, 0},
        SplitCase{"BytesBeyondEightyBelongToNoField",
                  std::string(80, 'w') + ",v", 1, std::string(80, 'w') + ",", 1,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields beyond the sixth are counted and looked at, but not kept.
TEST(Splitter, TenCommasKeepSixFields) {
  GuardedText room;
  const SplitLine got = split("a,b,c,d,e,f,ggg,,ii,j,k", room);
  EXPECT_EQ(got.fieldCount, 11);
  EXPECT_EQ(got.lastFilledField, 11);
  EXPECT_EQ(got.keptFields, 6);
  EXPECT_EQ(std::string(room.bytes.data(), got.textLength), "a,b,c,d,e,f,");
}

// Beyond the eleventh field there is nothing special either.
TEST(Splitter, MoreThanTenCommasWriteNothingPastTheText) {
  GuardedText room;
  const SplitLine got = split("a,b,c,d,e,f,g,h,i,j,kk,ll,mm,nn,oo", room);
  EXPECT_EQ(got.fieldCount, 15);
  EXPECT_EQ(got.lastFilledField, 15);
  EXPECT_EQ(got.firstOverlongField, 0);
  EXPECT_EQ(std::string(room.bytes.data(), got.textLength), "a,b,c,d,e,f,");
  EXPECT_TRUE(room.guardKept());
}

// The longest text there is: a line of eighty bytes of content and its
// final comma.
TEST(Splitter, TheLongestTextFillsItsRoomExactly) {
  GuardedText room;
  const std::string line = std::string(39, 'a') + "," + std::string(40, 'b');
  const SplitLine got = split(line, room);
  EXPECT_EQ(got.textLength, ROW_TEXT_WIDTH);
  EXPECT_EQ(std::string(room.bytes.data(), got.textLength), line + ",");
  EXPECT_TRUE(room.guardKept());
}

TEST(Splitter, LastFilledFieldSkipsEmptyAndBlankFields) {
  struct Case {
    std::string line;
    int fieldCount;
    int lastFilledField;
  };
  for (const Case& c :
       {Case{"a,b,c,d,e,f,,,", 9, 6}, Case{"a,b,c,d,e,f,,g", 8, 8},
        Case{"a,b,c,d,e,f,  , ,", 9, 6}, Case{" , ,", 3, 0},
        Case{",,,,,,,,,,,,,,", 15, 0}, Case{",,,,,,,,,,,,,,z", 15, 15}}) {
    GuardedText room;
    const SplitLine got = split(c.line, room);
    EXPECT_EQ(got.fieldCount, c.fieldCount) << c.line;
    EXPECT_EQ(got.lastFilledField, c.lastFilledField) << c.line;
  }
}

// Random lines full of commas, blanks and bytes near the comma's value,
// against the plain rules: the text and every count must agree.
TEST(Splitter, AgreesWithThePlainRulesOnRandomLines) {
  const std::string alphabet = std::string(",,,,    xyz\t") +
                               std::string(1, '\0') + "\xAC\x2D\x2B\x0C\xEF";
  for (const unsigned seed : {1U, 2U, 3U}) {
    std::mt19937 random(seed);
    for (int trial = 0; trial < 20000; ++trial) {
      const auto length = random() % 81;
      // Sometimes few commas, so that long and overlong fields occur.
      const bool sparse = random() % 4 == 0;
      std::string bytes;
      for (std::size_t i = 0; i < length; ++i) {
        char byte = alphabet[random() % alphabet.size()];
        if (sparse && byte == ',' && random() % 8 != 0) byte = 'x';
        bytes.push_back(byte);
      }
      GuardedText room;
      const SplitLine got = split(bytes, room);
      const testing::ExpectedSplit want = splitModel(bytes);
      SCOPED_TRACE("seed " + std::to_string(seed) + " line '" + bytes + "'");
      ASSERT_EQ(got.fieldCount, want.fieldCount);
      ASSERT_EQ(got.firstOverlongField, want.firstOverlongField);
      ASSERT_EQ(got.lastFilledField, want.lastFilledField);
      ASSERT_EQ(got.keyLength, want.keyLength);
      ASSERT_EQ(std::string(room.bytes.data(), got.textLength), want.text);
      ASSERT_TRUE(room.guardKept());
    }
  }
}

}  // namespace
}  // namespace korven
