#include "match/result_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "match/matcher.h"
#include "support/program_runner.h"
#include "support/recording_sink.h"
#include "support/tables_by_hand.h"
#include "support/text_helpers.h"

namespace korven {
namespace {

using testing::blanks;
using testing::lineOf;
using testing::Piece;
using testing::RecordingSink;
using testing::Rows;

using testing::backslashSeparatesFolders;

struct DotCase {
  std::string name;
  int dot;
  std::string resultName;
};

void PrintTo(const DotCase& c, std::ostream* out) {
  *out << '"' << c.name << '"';
}

class ResultNaming : public ::testing::TestWithParam<DotCase> {};

// The result is made beside data file B: the dot that names it is the
// first of B's own file name, after its folder part.
TEST_P(ResultNaming, KeepsBsNameUpToTheFirstDotOfItsFileName) {
  const DotCase& c = GetParam();
  ASSERT_EQ(dotPosition(c.name), c.dot);
  const ResultName result(c.name, c.dot);
  EXPECT_EQ(result.view(), c.resultName);
  EXPECT_EQ(result.view().size(), static_cast<std::size_t>(c.dot) + 10);
}

const std::string N69(69, 'n');
const std::string N74(74, 'n');
const std::string N79(79, 'n');
const std::string N1019(1019, 'n');
const std::string N1023(1023, 'n');

INSTANTIATE_TEST_SUITE_P(
    Names, ResultNaming,
    ::testing::Values(DotCase{"b.csv", 2, "b.KORVEN.csv"},
                      DotCase{"b.tar.gz", 2, "b.KORVEN.csv"},
                      DotCase{"b.", 2, "b.KORVEN.csv"},
                      DotCase{".x", 1, ".KORVEN.csv"},
                      DotCase{".csv", 1, ".KORVEN.csv"},
                      DotCase{"./b.csv", 4, "./b.KORVEN.csv"},
                      DotCase{"../b.csv", 5, "../b.KORVEN.csv"},
                      DotCase{"data.old/b.csv", 11, "data.old/b.KORVEN.csv"},
                      DotCase{"x1/y.z/b.tar.gz", 9, "x1/y.z/b.KORVEN.csv"},
                      DotCase{"/r6.1/点数.csv", 13, "/r6.1/点数.KORVEN.csv"},
                      DotCase{" b.csv", 3, " b.KORVEN.csv"},
                      DotCase{N69 + ".csv", 70, N69 + ".KORVEN.csv"},
                      DotCase{N74 + ".csv", 75, N74 + ".KORVEN.csv"},
                      DotCase{N79 + ".", 80, N79 + ".KORVEN.csv"},
                      DotCase{N1019 + ".csv", 1020, N1019 + ".KORVEN.csv"},
                      DotCase{N1023 + ".", 1024, N1023 + ".KORVEN.csv"}));

TEST(ResultNaming, NoDotInTheFileNameGivesZero) {
  const std::vector<std::string> names = {
      "bcsv", "", "data.old/b", "./b", "a.b/", std::string(1024, 'n')};
  for (const std::string& name : names) {
    EXPECT_EQ(dotPosition(name), 0) << name;
  }
}

// Which bytes separate folders is the system's to say: on Windows a
// backslash and a drive's colon too, on POSIX systems they are ordinary
// bytes of a file name.
TEST(ResultNaming, FolderSeparatorsAreTheSystems) {
  struct Case {
    std::string name;
    std::string onPosix;
    std::string onWindows;
  };
  const Case cases[] = {
      {"..\\成績処理\\点数.csv", ".KORVEN.csv",
       "..\\成績処理\\点数.KORVEN.csv"},
      {"C:\\Users\\t.yamada\\点数.csv", "C:\\Users\\t.KORVEN.csv",
       "C:\\Users\\t.yamada\\点数.KORVEN.csv"},
      {"C:b.csv", "C:b.KORVEN.csv", "C:b.KORVEN.csv"},
      {"C:.b\\x.csv", "C:.KORVEN.csv", "C:.b\\x.KORVEN.csv"},
      {"a.b\\c", "a.KORVEN.csv", ""},
  };
  for (const Case& c : cases) {
    const std::string& want =
        backslashSeparatesFolders() ? c.onWindows : c.onPosix;
    const int dot = dotPosition(c.name);
    EXPECT_EQ(
        dot == 0 ? std::string() : std::string(ResultName(c.name, dot).view()),
        want)
        << c.name;
  }
}

// The result file written from tables set up by hand.
class ResultFileTest : public testing::TablesByHand {
 protected:
  // The whole file, as a run writes it: after the matching step the part
  // it gave, then, when the console has shown the count of unmatched B
  // rows, the rest.
  void writeFile(std::string_view nameA, std::string_view nameB) {
    const ResultName resultName(nameB, dotPosition(nameB));
    matchDataSets(a(), b());
    const std::int32_t unmatched = writeMatchedPart(
        sink, {.nameA = nameA, .nameB = nameB, .resultName = resultName.view()},
        a(), b(), lineBuf);
    if (unmatched == 0) return;
    piecesBeforeShown = static_cast<int>(sink.pieces.size());
    unmatchedShown = unmatched;
    writeUnmatchedPart(sink, a(), b(), lineBuf);
  }
  // Everything after the header block.
  std::string body() {
    writeFile("a.csv", "b.csv");
    std::string bytes = sink.bytes();
    for (int line = 0; line < 8; ++line) bytes.erase(0, bytes.find('\n') + 1);
    return bytes;
  }

  RecordingSink sink;
  LineBuffer lineBuf;
  // The pieces the file had received when the console would show the count
  // of unmatched rows, and that count; -1 when there were none.
  int piecesBeforeShown = -1;
  std::int32_t unmatchedShown = -1;
};

const std::string RULE(47, '-');
const std::string UNMATCHED_TEXT = "データＢで、Ａにマッチしなかったデータ数：";

TEST_F(ResultFileTest, WorkedExampleGivesItsEighteenLines) {
  setA(3, {{"K1", "x", "1"}, {"K2", "y", "2"}});
  setB(2, {{"K1", "p"}, {"K9", "q"}});
  writeFile("a.csv", "b.csv");

  const std::vector<std::string> lines = {
      " [KORVEN DATA FILE @ 200615]",
      " " + RULE,
      " データＡ： a.csv" + blanks(75),
      " NREAD of A  > " + blanks(11) + "2",
      " データＢ： b.csv" + blanks(75),
      " NREAD of B  > " + blanks(11) + "2",
      " OUTPUT      > b.KORVEN.csv",
      " " + RULE,
      "",
      "A1,A2,A3,B2, ",
      "K1,x,1,p,",
      "K2,y,2,,",
      "",
      "",
      UNMATCHED_TEXT + "  1",
      "",
      "B1,,,B2, ",
      "K9,,,q,",
  };
  std::string want;
  for (const std::string& line : lines) want += line + "\n";
  EXPECT_EQ(sink.bytes(), want);
  EXPECT_TRUE(sink.piecesAreLines());
  ASSERT_FALSE(sink.pieces.empty());
  EXPECT_EQ(sink.pieces[0].bytes, lines[0] + "\n");
  // The widths that do not depend on the names' lengths.
  EXPECT_EQ(lines[2].size(), 97U);
  EXPECT_EQ(lines[3].size(), 27U);
  EXPECT_EQ(lines[14].size(), 66U);
  // The console shows the count right after the file's count line.
  EXPECT_EQ(unmatchedShown, 1);
  EXPECT_EQ(piecesBeforeShown, 15);
}

// A name stands in a field of 80 bytes, filled with blanks, and a longer
// one whole; the counts end at byte 27 whatever their size; the result name
// is d + 10 bytes.
TEST_F(ResultFileTest, HeaderBlockKeepsFullNamesAndWideCounts) {
  struct Case {
    std::string nameA;
    std::string nameB;
    std::string fieldA;
    std::string fieldB;
  };
  const std::string longA(80, 'a');
  const std::string longerA(300, 'a');
  const Case cases[] = {
      {longA, N79 + ".", longA, N79 + "."},
      {"a.csv", longerA + ".csv", "a.csv" + blanks(75), longerA + ".csv"},
      {longerA, N1019 + ".csv", longerA, N1019 + ".csv"},
      {"", " b.csv", blanks(80), " b.csv" + blanks(74)},
  };
  for (const Case& c : cases) {
    sink.pieces.clear();
    const ResultName resultName(c.nameB, dotPosition(c.nameB));
    writeHeaderBlock(
        sink,
        {.nameA = c.nameA, .nameB = c.nameB, .resultName = resultName.view()},
        2999, 0);
    const std::string want =
        " [KORVEN DATA FILE @ 200615]\n " + RULE + "\n データＡ： " + c.fieldA +
        "\n NREAD of A  > " + blanks(8) + "2999\n データＢ： " + c.fieldB +
        "\n NREAD of B  > " + blanks(11) + "0\n OUTPUT      > " +
        std::string(resultName.view()) + "\n " + RULE + "\n";
    EXPECT_EQ(sink.bytes(), want) << c.nameA << " / " << c.nameB;
  }
}

struct LabelCase {
  int nA;
  int nB;
  std::string columnLabels;
  std::string bLabels;
};

void PrintTo(const LabelCase& c, std::ostream* out) {
  *out << "nA " << c.nA << " nB " << c.nB;
}

class LabelLines : public ResultFileTest,
                   public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelLines, EndWithACommaAndABlank) {
  const LabelCase& c = GetParam();
  a().fields = c.nA;
  b().fields = c.nB;
  writeColumnLabelLine(sink, a(), b(), lineBuf);
  EXPECT_EQ(sink.bytes(), "\n" + c.columnLabels + "\n");
  EXPECT_EQ(c.columnLabels.size(),
            static_cast<std::size_t>(3 * (c.nA + c.nB) - 2));
  sink.pieces.clear();
  writeBLabelLine(sink, a(), b(), lineBuf);
  EXPECT_EQ(sink.bytes(), "\n" + c.bLabels + "\n");
  EXPECT_EQ(c.bLabels.size(), static_cast<std::size_t>(c.nA + 3 * c.nB));
  EXPECT_TRUE(sink.piecesAreLines());
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LabelLines,
    ::testing::Values(LabelCase{3, 2, "A1,A2,A3,B2, ", "B1,,,B2, "},
                      LabelCase{2, 1, "A1,A2, ", "B1,, "},
                      LabelCase{1, 3, "A1,B2,B3, ", "B1,B2,B3, "},
                      LabelCase{1, 1, "A1, ", "B1, "},
                      LabelCase{6, 6, "A1,A2,A3,A4,A5,A6,B2,B3,B4,B5,B6, ",
                                "B1,,,,,,B2,B3,B4,B5,B6, "}),
    [](const auto& info) {
      return "A" + std::to_string(info.param.nA) + "B" +
             std::to_string(info.param.nB);
    });

TEST_F(ResultFileTest, UnmatchedCountIsRightAlignedInThreeBytes) {
  struct Case {
    std::int32_t count;
    std::string shown;
  };
  for (const Case& c : {Case{1, "  1"}, Case{999, "999"}, Case{1000, "***"},
                        Case{2999, "***"}}) {
    sink.pieces.clear();
    writeUnmatchedCount(sink, UNMATCHED_LABEL, c.count);
    EXPECT_EQ(sink.bytes(), "\n\n" + UNMATCHED_TEXT + c.shown + "\n")
        << c.count;
    EXPECT_TRUE(sink.piecesAreLines());
  }
}

struct BodyCase {
  const char* name;
  int nA;
  Rows aRows;
  int nB;
  Rows bRows;
  std::vector<std::string> lines;  // everything after the header block
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class ResultBody : public ResultFileTest,
                   public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ResultBody, HoldsEveryLine) {
  const BodyCase& c = GetParam();
  setA(c.nA, c.aRows);
  setB(c.nB, c.bRows);
  std::string want;
  for (const std::string& line : c.lines) want += line + "\n";
  EXPECT_EQ(body(), want);
  EXPECT_TRUE(sink.piecesAreLines());
  const bool unmatched =
      c.lines.size() > 2 + static_cast<std::size_t>(c.aRows.size());
  EXPECT_EQ(unmatchedShown >= 0, unmatched);
}

const std::string F40(40, 'f');
const std::string G40(40, 'g');
const std::string F39(39, 'f');

INSTANTIATE_TEST_SUITE_P(
    Sets, ResultBody,
    ::testing::Values(
        BodyCase{"EverythingMatched",
                 2,
                 {{"K1", "x"}, {"K2", "y"}},
                 2,
                 {{"K2", "q"}, {"K1", "p"}},
                 {"", "A1,A2,B2, ", "K1,x,p,", "K2,y,q,"}},
        BodyCase{"NoBRows",
                 2,
                 {{"K1", "x"}},
                 3,
                 {},
                 {"", "A1,A2,B2,B3, ", "K1,x,,,"}},
        BodyCase{"NoARows",
                 2,
                 {},
                 2,
                 {{"K1", "p"}, {"K2", "q"}},
                 {"", "A1,A2,B2, ", "", "", UNMATCHED_TEXT + "  2", "",
                  "B1,,B2, ", "K1,,p,", "K2,,q,"}},
        BodyCase{"SingleFieldB",
                 3,
                 {{"K1", "x", "1"}},
                 1,
                 {{"K1"}, {"K9"}},
                 {"", "A1,A2,A3, ", "K1,x,1,", "", "", UNMATCHED_TEXT + "  1",
                  "", "B1,,, ", "K9,,,"}},
        BodyCase{"SingleFieldA",
                 1,
                 {{"K1"}},
                 3,
                 {{"K9", "q", "r"}, {"K1", "p", ""}, {" K1", "s", "t"}},
                 {"", "A1,B2,B3, ", "K1,p,,", "", "", UNMATCHED_TEXT + "  2",
                  "", "B1,B2,B3, ", "K9,q,r,", " K1,s,t,"}},
        // The longest lines: 80 bytes each, the most a data line holds.
        BodyCase{"JoinedRowLongerThanALine",
                 6,
                 {{F40, F39}, {"K", "1", "2", "3", "4", "5"}},
                 6,
                 {{F40, G40.substr(0, 39)}, {"L", "b"}},
                 {"", "A1,A2,A3,A4,A5,A6,B2,B3,B4,B5,B6, ",
                  F40 + "," + F39 + ",,,,," + G40.substr(0, 39) + ",,,,,",
                  "K,1,2,3,4,5,,,,,,", "", "", UNMATCHED_TEXT + "  1", "",
                  "B1,,,,,,B2,B3,B4,B5,B6, ", "L,,,,,,b,,,,,"}},
        // Rows with fewer fields than their set have empty columns where
        // the missing fields would stand.
        BodyCase{"ShortRowsArePadded",
                 3,
                 {{"K1"}, {"K2", "x"}},
                 3,
                 {{"K2", "p"}, {"K9"}},
                 {"", "A1,A2,A3,B2,B3, ", "K1,,,,,", "K2,x,,p,,", "", "",
                  UNMATCHED_TEXT + "  1", "", "B1,,,B2,B3, ", "K9,,,,,"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korven
