#include "match/assembler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"

namespace korven {
namespace {

using GuardedRow = testing::GuardedBuffer<ROW_WIDTH>;

struct Assembled {
  std::size_t length;
  std::string line;  // bytes 1 to length
  bool restKept;     // every byte after them is as it was
  bool guardKept;
};

Assembled assemble(const RowParts& parts, GuardedRow& buffer) {
  const std::size_t length = assembleRow(parts, RowRoom(buffer.bytes));
  return {length, std::string(buffer.bytes.data(), length),
          buffer.untouchedFrom(length), buffer.guardKept()};
}

// Fields as a table holds them: each without its trailing blanks and
// followed by a comma.
std::string textOf(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) {
    text += field.substr(0, field.find_last_not_of(' ') + 1) + ",";
  }
  return text;
}

// A row of fields whose second field stands in `secondColumn`: the first
// field, the gap commas, the other fields.
RowParts partsOf(const std::vector<std::string>& fields,
                 std::int32_t secondColumn, std::string& first,
                 std::string& rest) {
  first = textOf({fields.begin(), fields.begin() + 1});
  rest = textOf({fields.begin() + 1, fields.end()});
  return {first, secondColumn >= 3 ? secondColumn - 2 : 0, rest, 0};
}

struct WorkedLine {
  const char* name;
  std::vector<std::string> fields;  // "" is an empty field
  std::int32_t secondColumn;
  std::string line;
};

void PrintTo(const WorkedLine& c, std::ostream* out) { *out << c.name; }

class AssemblerLine : public ::testing::TestWithParam<WorkedLine> {};

TEST_P(AssemblerLine, IsBuiltByteForByte) {
  const WorkedLine& c = GetParam();
  GuardedRow buffer;
  std::string first;
  std::string rest;
  const Assembled got =
      assemble(partsOf(c.fields, c.secondColumn, first, rest), buffer);
  EXPECT_EQ(got.line, c.line);
  EXPECT_EQ(got.length, c.line.size());
  EXPECT_TRUE(got.restKept);
  EXPECT_TRUE(got.guardKept);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AssemblerLine,
    ::testing::Values(
        WorkedLine{"ThreeFields", {"a", "b", "c"}, 0, "a,b,c,"},
        WorkedLine{"BlankMiddleField", {"a", "", "c"}, 0, "a,,c,"},
        WorkedLine{"BlankFirstField", {"", "x"}, 0, ",x,"},
        WorkedLine{"AllBlank", {"", "", ""}, 0, ",,,"},
        WorkedLine{"SecondColumn4", {"K9", "q"}, 4, "K9,,,q,"},
        WorkedLine{"SecondColumn3", {"K9", "q"}, 3, "K9,,q,"},
        WorkedLine{"SecondColumn2", {"K9", "q"}, 2, "K9,q,"},
        WorkedLine{"SecondColumn1", {"K9", "q"}, 1, "K9,q,"},
        WorkedLine{"SecondColumn0", {"K9", "q"}, 0, "K9,q,"},
        WorkedLine{"OneFieldWithGap", {"K9"}, 4, "K9,,,"},
        WorkedLine{
            "HelpExample", {"27101C", "北野", " 13"}, 0, "27101C,北野, 13,"},
        WorkedLine{
            "GapBeforeTheSecondFieldOnly", {"K", "b2", "b3"}, 5, "K,,,,b2,b3,"},
        WorkedLine{"TabAndNulAreContent",
                   {"a\t", std::string(1, '\0'), " "},
                   0,
                   std::string("a\t,\0,,", 6)},
        WorkedLine{"FieldOfFortyBytes",
                   {std::string(40, 'x'), "y"},
                   0,
                   std::string(40, 'x') + ",y,"},
        WorkedLine{"SlotsAreCutAtTheirTrailingBlanksOnly",
                   {" a b  ", "  "},
                   0,
                   " a b,,"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Assembler, NoPartsGiveAnEmptyLine) {
  GuardedRow buffer;
  const Assembled got = assemble({}, buffer);
  EXPECT_EQ(got.length, 0U);
  EXPECT_TRUE(got.restKept) << "no gap commas either";
}

// The empty columns of an A row without a partner, and of the fields a row
// lacks, follow its text.
TEST(Assembler, TailCommasStandAfterTheSecondText) {
  GuardedRow buffer;
  EXPECT_EQ(assemble({"K2,y,2,", 0, {}, 1}, buffer).line, "K2,y,2,,");
  EXPECT_EQ(assemble({"K3,g,", 2, "p,", 3}, buffer).line, "K3,g,,,p,,,,");
  EXPECT_EQ(assemble({"K9,", 2, "q,", 0}, buffer).line, "K9,,,q,");
}

// Each call writes its own bytes only: nothing of a long line before it is
// taken for part of a short one.
TEST(Assembler, ShortLineAfterALongOne) {
  GuardedRow buffer;
  const std::string full(ROW_TEXT_WIDTH, 'w');
  ASSERT_EQ(assemble({full, 5, full, 5}, buffer).length, ROW_WIDTH);
  const Assembled got = assemble({",", 0, "x,", 0}, buffer);
  EXPECT_EQ(got.line, ",x,");
  EXPECT_EQ(got.length, 3U);
}

// A joined row longer than a data line is built whole, with nothing cut.
TEST(Assembler, RowsLongerThanALineAreBuiltWhole) {
  struct Case {
    std::string first;
    int gapCommas;
    std::string second;
    int tailCommas;
  };
  const std::string line80 = std::string(39, 'a') + "," + std::string(40, 'b');
  for (const Case& c :
       {Case{line80 + ",", 0, line80 + ",", 0},
        Case{line80 + ",", 5, std::string(40, 'c') + ",", 2},
        // The longest row there can be: it fills the room exactly.
        Case{std::string(ROW_TEXT_WIDTH, 'f'), 5,
             std::string(ROW_TEXT_WIDTH, 'g'), 5}}) {
    const std::string want = c.first + std::string(c.gapCommas, ',') +
                             c.second + std::string(c.tailCommas, ',');
    GuardedRow buffer;
    const Assembled got =
        assemble({c.first, c.gapCommas, c.second, c.tailCommas}, buffer);
    EXPECT_EQ(got.line, want);
    EXPECT_EQ(got.length, want.size());
    EXPECT_TRUE(got.restKept);
    EXPECT_TRUE(got.guardKept);
  }
}

TEST(AssemblerDeathTest, PartsBeyondTheRoomAbort) {
  GuardedRow buffer;
  const std::string tooLong(ROW_TEXT_WIDTH + 1, 't');
  EXPECT_DEATH(assembleRow({tooLong}, RowRoom(buffer.bytes)), "");
  EXPECT_DEATH(assembleRow({"a,", MAX_FIELDS}, RowRoom(buffer.bytes)), "");
  EXPECT_DEATH(assembleRow({"a,", 0, "b,", -1}, RowRoom(buffer.bytes)), "");
}

}  // namespace
}  // namespace korven
