#include "dataset/splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace korven {
namespace {

constexpr char SENTINEL = '#';

LineBuffer lineOf(const std::string& bytes) {
  LineBuffer line;
  line.fill(BLANK);
  std::memcpy(line.data(), bytes.data(), std::min(bytes.size(), line.size()));
  return line;
}

// `content` followed by `filler` up to FIELD_WIDTH bytes.
std::string slotOf(const std::string& content, char filler = BLANK) {
  std::string bytes = content.substr(0, FIELD_WIDTH);
  bytes.resize(FIELD_WIDTH, filler);
  return bytes;
}

std::string bytesOf(const Field& field) {
  return std::string(field.data(), field.size());
}

FieldList filledWith(char byte) {
  FieldList fields;
  for (Field& field : fields) field.fill(byte);
  return fields;
}

struct SplitCase {
  const char* name;
  std::string line;
  int fieldCount;
  std::vector<std::string> slots;  // contents of slots 1 to 6, blank-padded
  int firstOverlongField = 0;
  int lastFilledField = 0;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitterCase : public ::testing::TestWithParam<SplitCase> {};

// Slots 1 to 6 are blanked on every call; a line of at most 6 fields leaves
// slots 7 to 11 as they were.
TEST_P(SplitterCase, FillsTheSlotsAndCounts) {
  const SplitCase& c = GetParam();
  FieldList fields = filledWith(SENTINEL);
  const SplitLine split = toriwake(lineOf(c.line), fields);
  EXPECT_EQ(split.fieldCount, c.fieldCount);
  EXPECT_EQ(split.firstOverlongField, c.firstOverlongField);
  EXPECT_EQ(split.lastFilledField, c.lastFilledField);
  for (std::size_t slot = 0; slot < 6; ++slot) {
    const std::string content = slot < c.slots.size() ? c.slots[slot] : "";
    EXPECT_EQ(bytesOf(fields[slot]), slotOf(content)) << "slot " << slot + 1;
  }
  for (std::size_t slot = 6; slot < FIELD_SLOTS; ++slot) {
    EXPECT_EQ(bytesOf(fields[slot]), std::string(FIELD_WIDTH, SENTINEL))
        << "slot " << slot + 1;
  }
}

const std::string X40(40, 'x');
const std::string Y41 = std::string(40, 'y') + "z";

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitterCase,
    ::testing::Values(
        SplitCase{"BlankLine", std::string(80, ' '), 1, {}},
        SplitCase{"HelpExample",
                  "27101C,北野, 13",
                  3,
                  {"27101C", "北野", " 13"},
                  0,
                  3},
        SplitCase{"LeadingComma", ",k", 2, {"", "k"}, 0, 2},
        SplitCase{"FinalComma", "a,b,", 3, {"a", "b", ""}, 0, 2},
        SplitCase{"FinalCommaThenBlanks", "a,b,     ", 3, {"a", "b", ""}, 0, 2},
        SplitCase{"AdjacentCommas", "a,,b", 3, {"a", "", "b"}, 0, 3},
        SplitCase{"QuotesDoNotProtectAComma",
                  "\"x,y\",z",
                  3,
                  {"\"x", "y\"", "z"},
                  0,
                  3},
        SplitCase{
            "BlanksInsideAreContent", "  a b ,  c", 2, {"  a b ", "  c"}, 0, 2},
        SplitCase{"TabAndNulAreContent",
                  std::string("a\t,\0,\t", 6),
                  3,
                  {"a\t", std::string(1, '\0'), "\t"},
                  0,
                  3},
        SplitCase{"FullWidthCommaIsContent", "Ａ，Ｂ", 1, {"Ａ，Ｂ"}, 0, 1},
        SplitCase{"FieldOfFortyBytes", X40 + ",b", 2, {X40, "b"}, 0, 2},
        SplitCase{"FieldOfFortyOneBytes",
                  "a," + Y41 + ",c",
                  3,
                  {"a", Y41.substr(0, 40), "c"},
                  2,
                  3},
        SplitCase{"FortyOneBytesEndingInABlankBeforeAComma",
                  X40 + " ,b",
                  2,
                  {X40, "b"},
                  0,
                  2},
        SplitCase{"EightyBytesWithoutAComma",
                  std::string(40, 'p') + std::string(40, 'q'),
                  1,
                  {std::string(40, 'p')},
                  1,
                  1},
        SplitCase{"CommaAsTheEightiethByte",
                  std::string(39, 'p') + "," + std::string(39, 'q') + ",",
                  3,
                  {std::string(39, 'p'), std::string(39, 'q'), ""},
                  0,
                  2},
        SplitCase{"FieldOfBlanksOnlyIsEmpty", "a,   ,", 3, {"a", "   "}, 0, 1},
        SplitCase{"BlanksOnlyAtTheStart", "   ", 1, {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Slots 7 to 11 are not blanked first: the copied bytes stand at the start of
// the slot and its other bytes keep what they held.
TEST(Splitter, TenCommasFillElevenSlots) {
  FieldList fields = filledWith(SENTINEL);
  const SplitLine split = toriwake(lineOf("a,b,c,d,e,f,ggg,,ii,j,k"), fields);
  EXPECT_EQ(split.fieldCount, 11);
  EXPECT_EQ(split.lastFilledField, 11);
  EXPECT_EQ(bytesOf(fields[5]), slotOf("f"));
  EXPECT_EQ(bytesOf(fields[6]), slotOf("ggg", SENTINEL));
  EXPECT_EQ(bytesOf(fields[7]), slotOf("", SENTINEL)) << "an empty field";
  EXPECT_EQ(bytesOf(fields[8]), slotOf("ii", SENTINEL));
  EXPECT_EQ(bytesOf(fields[9]), slotOf("j", SENTINEL));
  EXPECT_EQ(bytesOf(fields[10]), slotOf("k", SENTINEL));
}

// Fields beyond the eleventh are counted but have no slot to go to.
TEST(Splitter, MoreThanTenCommasWriteNothingPastTheLastSlot) {
  struct Guarded {
    FieldList fields;
    std::array<char, 64> after;
  } storage;
  storage.fields = filledWith(SENTINEL);
  storage.after.fill(SENTINEL);
  const SplitLine split =
      toriwake(lineOf("a,b,c,d,e,f,g,h,i,j,kk,ll,mm,nn,oo"), storage.fields);
  EXPECT_EQ(split.fieldCount, 15);
  EXPECT_EQ(split.lastFilledField, 15);
  EXPECT_EQ(split.firstOverlongField, 0);
  EXPECT_EQ(bytesOf(storage.fields[10]), slotOf("kk", SENTINEL));
  EXPECT_EQ(std::string(storage.after.data(), storage.after.size()),
            std::string(64, SENTINEL));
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
    FieldList fields = filledWith(SENTINEL);
    const SplitLine split = toriwake(lineOf(c.line), fields);
    EXPECT_EQ(split.fieldCount, c.fieldCount) << c.line;
    EXPECT_EQ(split.lastFilledField, c.lastFilledField) << c.line;
  }
}

// The splitter's rules written out plainly, for the cross-check below.
SplitLine referenceSplit(const LineBuffer& line, FieldList& fields) {
  for (std::size_t slot = 0; slot < 6; ++slot) fields[slot].fill(BLANK);
  int trimmed = LINE_WIDTH;
  while (trimmed > 0 && line[static_cast<std::size_t>(trimmed - 1)] == BLANK) {
    --trimmed;
  }
  std::vector<int> bounds{0};  // 1-based positions of the commas
  for (int at = 1; at <= LINE_WIDTH; ++at) {
    if (line[static_cast<std::size_t>(at - 1)] == ',') bounds.push_back(at);
  }
  bounds.push_back(trimmed + 1);
  SplitLine split{static_cast<int>(bounds.size()) - 1, 0, 0};
  for (int j = 1; j <= split.fieldCount; ++j) {
    const int from = bounds[static_cast<std::size_t>(j - 1)] + 1;
    const int length = bounds[static_cast<std::size_t>(j)] - from;
    int content = length;
    while (content > 0 &&
           line[static_cast<std::size_t>(from + content - 2)] == BLANK) {
      --content;
    }
    if (content > 0) split.lastFilledField = j;
    if (content > FIELD_WIDTH && split.firstOverlongField == 0) {
      split.firstOverlongField = j;
    }
    if (j <= FIELD_SLOTS && length > 0) {
      std::memcpy(fields[static_cast<std::size_t>(j - 1)].data(),
                  line.data() + from - 1,
                  static_cast<std::size_t>(std::min(length, FIELD_WIDTH)));
    }
  }
  return split;
}

// Random lines full of commas, blanks and bytes near the comma's value,
// against the plain rules: every slot and every count must agree.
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
      const LineBuffer line = lineOf(bytes);
      FieldList actual = filledWith(static_cast<char>('A' + trial % 26));
      FieldList expected = actual;
      const SplitLine split = toriwake(line, actual);
      const SplitLine want = referenceSplit(line, expected);
      SCOPED_TRACE("seed " + std::to_string(seed) + " line '" + bytes + "'");
      ASSERT_EQ(split.fieldCount, want.fieldCount);
      ASSERT_EQ(split.firstOverlongField, want.firstOverlongField);
      ASSERT_EQ(split.lastFilledField, want.lastFilledField);
      for (std::size_t slot = 0; slot < FIELD_SLOTS; ++slot) {
        ASSERT_EQ(bytesOf(actual[slot]), bytesOf(expected[slot]))
            << "slot " << slot + 1;
      }
    }
  }
}

}  // namespace
}  // namespace korven
