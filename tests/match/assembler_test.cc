#include "match/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace korven {
namespace {

constexpr char SENTINEL = '#';

Field fieldOf(const std::string& content) {
  Field field;
  field.fill(BLANK);
  std::memcpy(field.data(), content.data(),
              std::min(content.size(), field.size()));
  return field;
}

// Slots 1 to n hold `contents`; the later slots hold sentinels, which must
// never reach the line.
FieldList fieldsOf(const std::vector<std::string>& contents) {
  FieldList fields;
  for (Field& field : fields) field.fill(SENTINEL);
  for (std::size_t slot = 0; slot < contents.size(); ++slot) {
    fields[slot] = fieldOf(contents[slot]);
  }
  return fields;
}

// The row buffer and room after it that must stay untouched.
struct GuardedRow {
  GuardedRow() {
    row.fill(SENTINEL);
    after.fill(SENTINEL);
  }
  RowBuffer row;
  std::array<char, 64> after;
};

struct Assembled {
  std::int32_t length;
  std::string line;  // bytes 1 to length
  bool restIsBlank;  // every byte after them
  bool guardKept;
};

Assembled assemble(std::int32_t joinCount, std::int32_t secondColumn,
                   const FieldList& fields, GuardedRow& buffer) {
  std::int32_t length = -1;
  kumitate(joinCount, length, secondColumn, fields, buffer.row);
  const auto used = static_cast<std::size_t>(std::max(length, 0));
  Assembled result{length, std::string(buffer.row.data(), used), true, true};
  result.restIsBlank = std::all_of(buffer.row.begin() + used, buffer.row.end(),
                                   [](char byte) { return byte == BLANK; });
  result.guardKept = std::all_of(buffer.after.begin(), buffer.after.end(),
                                 [](char byte) { return byte == SENTINEL; });
  return result;
}

struct WorkedLine {
  const char* name;
  std::vector<std::string> fields;  // "" is a field of 40 blanks
  std::int32_t secondColumn;
  std::string line;
};

void PrintTo(const WorkedLine& c, std::ostream* out) { *out << c.name; }

class AssemblerLine : public ::testing::TestWithParam<WorkedLine> {};

TEST_P(AssemblerLine, IsBuiltByteForByte) {
  const WorkedLine& c = GetParam();
  GuardedRow buffer;
  const Assembled got = assemble(static_cast<std::int32_t>(c.fields.size()),
                                 c.secondColumn, fieldsOf(c.fields), buffer);
  EXPECT_EQ(got.line, c.line);
  EXPECT_EQ(got.length, static_cast<std::int32_t>(c.line.size()));
  EXPECT_TRUE(got.restIsBlank);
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

TEST(Assembler, NoFieldsGiveAnEmptyLine) {
  GuardedRow buffer;
  const Assembled got = assemble(0, 4, fieldsOf({"K9", "q"}), buffer);
  EXPECT_EQ(got.length, 0);
  EXPECT_TRUE(got.restIsBlank) << "no gap commas either";
}

// Each call starts from a blank line: nothing of a long line before stays.
TEST(Assembler, ShortLineAfterALongOne) {
  GuardedRow buffer;
  const std::vector<std::string> full(11, std::string(40, 'w'));
  ASSERT_EQ(assemble(11, 0, fieldsOf(full), buffer).length, 11 * 41);
  const Assembled got = assemble(2, 0, fieldsOf({"", "x"}), buffer);
  EXPECT_EQ(got.line, ",x,");
  EXPECT_TRUE(got.restIsBlank);
}

// A joined row longer than a data line is built whole, with nothing cut.
TEST(Assembler, RowsLongerThanALineAreBuiltWhole) {
  struct Case {
    std::vector<std::string> fields;
    std::int32_t secondColumn;
  };
  const std::string thirty(30, 't');
  const std::string forty(40, 'f');
  for (const Case& c :
       {Case{std::vector<std::string>(11, thirty), 0},
        Case{std::vector<std::string>(6, forty), MAX_SECOND_COLUMN},
        // The longest row there can be: it fills the buffer exactly.
        Case{std::vector<std::string>(11, forty), MAX_SECOND_COLUMN}}) {
    std::string want = c.fields[0] + ",";
    if (c.secondColumn >= 3) want += std::string(c.secondColumn - 2, ',');
    for (std::size_t i = 1; i < c.fields.size(); ++i) {
      want += c.fields[i] + ",";
    }
    GuardedRow buffer;
    const Assembled got = assemble(static_cast<std::int32_t>(c.fields.size()),
                                   c.secondColumn, fieldsOf(c.fields), buffer);
    EXPECT_EQ(got.line, want);
    EXPECT_EQ(got.length, static_cast<std::int32_t>(want.size()));
    EXPECT_TRUE(got.restIsBlank);
    EXPECT_TRUE(got.guardKept);
  }
}

}  // namespace
}  // namespace korven
