#include "match/earlier_result.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "e2e/expected_result.h"
#include "platform/system_calls.h"

namespace korven {
namespace {

using testing::headerBlock;
using testing::ResultForm;

// The start of a result of this program, as its writer makes it, made by
// the tests' own model of the header.
std::string resultStart(const std::string& nameB,
                        ResultForm form = ResultForm::Utf8) {
  return headerBlock("a.csv", nameB, 3, 4, "x.KORVEN.csv", form) +
         "\nA1,A2,B2, \n";
}

struct ReadCase {
  const char* name;
  std::string start;
  std::optional<std::string> fileNameB;  // nothing: not a result
  TextEncoding encoding = TextEncoding::Utf8;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const std::string SJIS_NAME = "\x93\x5F\x90\x94.csv";  // 点数.csv

const ReadCase READ_CASES[] = {
    {"AResult", resultStart("R6.1学期点数.csv"), "R6.1学期点数.csv"},
    {"AResultAfterAMark", resultStart("b.csv", ResultForm::Utf8WithMark),
     "b.csv"},
    {"AResultInCodePage932", resultStart(SJIS_NAME, ResultForm::CodePage932),
     SJIS_NAME, TextEncoding::ShiftJis},
    {"ItsFileNameOnly", resultStart("../成績/R6.1学期点数.csv"),
     "R6.1学期点数.csv"},
    {"ANameLongerThanItsField",
     resultStart(std::string(100, 'd') + "/" + std::string(90, 'n') + ".csv"),
     std::string(90, 'n') + ".csv"},
    {"JustItsHeader", headerBlock("a.csv", "b.csv", 1, 1, "b.KORVEN.csv"),
     "b.csv"},
    {"NotAResult", "番号,氏名\n30101,青木\n", std::nullopt},
    {"AnotherTitle", " [KORVEN DATA FILE @ 200616]\n-\n-\n-\n データＢ： b\n",
     std::nullopt},
    {"TheTitleWithoutItsBlank",
     "[KORVEN DATA FILE @ 200615]\n-\n-\n-\n データＢ： b\n", std::nullopt},
    {"NoLabelOnLineFive",
     " [KORVEN DATA FILE @ 200615]\n-\n-\n-\n データＡ： b\n", std::nullopt},
    {"CutBeforeLineFiveEnds",
     resultStart("b.csv").substr(0, resultStart("b.csv").find("b.csv ")),
     std::nullopt},
    {"Empty", "", std::nullopt},
};

class EarlierResultRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(EarlierResultRead, FindsTheFileNameOfItsB) {
  const ReadCase& c = GetParam();
  const std::optional<EarlierResult> found = earlierResultIn(c.start);
  ASSERT_EQ(found.has_value(), c.fileNameB.has_value());
  if (!found) return;
  EXPECT_EQ(std::string(found->fileNameB), *c.fileNameB);
  EXPECT_EQ(found->encoding, c.encoding);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlierResultRead,
                         ::testing::ValuesIn(READ_CASES),
                         [](const auto& info) { return info.param.name; });

struct CompareCase {
  const char* name;
  std::string earlierB;
  ResultForm form;
  std::string thisB;
  bool another;
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

const CompareCase COMPARE_CASES[] = {
    {"TheSameB", "R6.1学期点数.csv", ResultForm::Utf8, "R6.1学期点数.csv",
     false},
    {"TheSameBElsewhere", "R6.1学期点数.csv", ResultForm::Utf8,
     "../別/R6.1学期点数.csv", false},
    {"AnotherB", "R6.1学期点数.csv", ResultForm::Utf8, "R6.2学期点数.csv",
     true},
    {"AnotherBAfterAMark", "R6.1学期点数.csv", ResultForm::Utf8WithMark,
     "R6.2学期点数.csv", true},
    {"TrailingBlanksTyped", "b.csv", ResultForm::Utf8, "b.csv   ", false},
    {"TheSameBInCodePage932", SJIS_NAME, ResultForm::CodePage932, "点数.csv",
     false},
    {"TheSameBytesInCodePage932", SJIS_NAME, ResultForm::CodePage932, SJIS_NAME,
     false},
    {"AnotherBInCodePage932", SJIS_NAME, ResultForm::CodePage932, "点数2.csv",
     true},
};

class EarlierResultCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(EarlierResultCompare, TellsAnotherBByItsFileName) {
  const CompareCase& c = GetParam();
  const std::string start = resultStart(c.earlierB, c.form);
  const std::optional<EarlierResult> found = earlierResultIn(start);
  ASSERT_TRUE(found);
  EXPECT_EQ(madeFromAnotherB(*found, c.thisB), c.another);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlierResultCompare,
                         ::testing::ValuesIn(COMPARE_CASES),
                         [](const auto& info) { return info.param.name; });

// Names that differ only in the case of ASCII letters are one name where
// the system's file names are so (Windows), two elsewhere.
TEST(EarlierResult, ASCIICaseCountsAsTheSystemsNamesDo) {
  const std::string start = resultStart("Scores.CSV");
  const std::optional<EarlierResult> found = earlierResultIn(start);
  ASSERT_TRUE(found);
  EXPECT_EQ(madeFromAnotherB(*found, "scores.csv"),
            !FILE_NAMES_IGNORE_ASCII_CASE);
  EXPECT_TRUE(madeFromAnotherB(*found, "Ｓcores.CSV"))
      << "full-width is no ASCII";
}

// The console shows the other B's name in UTF-8, control characters and
// bytes that read as nothing as "?".
TEST(EarlierResult, ItsNameIsShownAsTheConsoleMayShowIt) {
  struct Case {
    std::string earlierB;
    ResultForm form;
    std::string shown;
  };
  for (const Case& c :
       {Case{"R6.1学期点数.csv", ResultForm::Utf8, "R6.1学期点数.csv"},
        Case{SJIS_NAME, ResultForm::CodePage932, "点数.csv"},
        Case{"a\x1b[2Jb.csv", ResultForm::Utf8, "a?[2Jb.csv"},
        Case{"a\xff.csv", ResultForm::Utf8, "a?.csv"}}) {
    SCOPED_TRACE(c.shown);
    const std::string start = resultStart(c.earlierB, c.form);
    const std::optional<EarlierResult> found = earlierResultIn(start);
    ASSERT_TRUE(found);
    std::array<char, 4096> room;
    EXPECT_EQ(std::string(shownFileNameB(*found, room)), c.shown);
  }
}

}  // namespace
}  // namespace korven
