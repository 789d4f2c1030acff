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

// A result as a spreadsheet saves it again: its lines ended by CR LF.
std::string withCrLf(const std::string& text) {
  std::string saved;
  for (const char c : text)
    saved += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return saved;
}

// A result as a spreadsheet saves it again: each of its first five lines
// filled with commas up to the widest row's columns (the title's and
// the fifth line's are what is compared).
std::string withFilledRows(const std::string& text) {
  std::string saved;
  int line = 1;
  for (const char c : text) {
    if (c == '\n' && line++ <= 5) saved += ",,,,";
    saved += c;
  }
  return saved;
}

struct ReadCase {
  const char* name;
  std::string start;
  std::optional<std::string> fileNameB;  // nothing: not a result
  TextEncoding encoding = TextEncoding::Utf8;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const std::string SJIS_NAME = "\x93\x5F\x90\x94.csv";  // 点数.csv
// ソ表.csv in code page 932: the second byte of each character is 0x5C.
const std::string SJIS_SO_HYOU = "\x83\x5C\x95\x5C.csv";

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
    // Made on Windows: after the last backslash, on every system.
    {"AWindowsPath", resultStart("実行\\xp\\点数.csv"), "点数.csv"},
    {"MixedSeparators", resultStart("..\\成績/R6\\R6.1学期点数.csv"),
     "R6.1学期点数.csv"},
    {"ADrive", resultStart("C:点数.csv"), "点数.csv"},
    // In code page 932 the names are read as characters: 0x5C as the
    // second byte of ソ and 表 separates nothing.
    {"ABackslashByteInCodePage932",
     resultStart("成績\\" + SJIS_SO_HYOU, ResultForm::CodePage932),
     SJIS_SO_HYOU, TextEncoding::ShiftJis},
    // A name that is no UTF-8 in a UTF-8 header reads in code page 932.
    {"ACodePage932NameInAUtf8Header", resultStart(SJIS_SO_HYOU), SJIS_SO_HYOU,
     TextEncoding::ShiftJis},
    // Saved again by a spreadsheet.
    {"SavedWithCrLf", withCrLf(resultStart("R6.1学期点数.csv")),
     "R6.1学期点数.csv"},
    {"SavedWithFilledRows", withFilledRows(resultStart("R6.1学期点数.csv")),
     "R6.1学期点数.csv"},
    {"SavedWithBoth", withCrLf(withFilledRows(resultStart("R6.1学期点数.csv"))),
     "R6.1学期点数.csv"},
    {"SavedWithBothInCodePage932",
     withCrLf(withFilledRows(resultStart(SJIS_NAME, ResultForm::CodePage932))),
     SJIS_NAME, TextEncoding::ShiftJis},
    {"SavedWithBothAfterAMark",
     withCrLf(withFilledRows(resultStart("b.csv", ResultForm::Utf8WithMark))),
     "b.csv"},
    {"NotAResult", "番号,氏名\n30101,青木\n", std::nullopt},
    // Only commas, blanks and a CR are dropped at the end of the title.
    {"TheTitleAndMore",
     " [KORVEN DATA FILE @ 200615],x\n-\n-\n-\n データＢ： b\n", std::nullopt},
    {"TheTitleAfterACr",
     "\r [KORVEN DATA FILE @ 200615]\n-\n-\n-\n データＢ： b\n", std::nullopt},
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
    // Results travel between systems: "/" and "\" separate folders in the
    // earlier name and in this run's name alike, on every system.
    {"AWindowsResultOnLinux", "実行\\xp\\点数.csv", ResultForm::Utf8,
     "点数.csv", false},
    {"ALinuxResultOnWindows", "../成績/点数.csv", ResultForm::Utf8,
     "成績\\点数.csv", false},
    {"AWindowsResultOfAnotherB", "実行\\xp\\点数.csv", ResultForm::Utf8,
     "xp\\点数2.csv", true},
    {"ADriveTyped", "点数.csv", ResultForm::Utf8, "C:点数.csv", false},
    // Characters, not bytes: a 0x5C in a character of code page 932 is no
    // separator, neither in the header nor in a name typed so.
    {"TheSameBWithBackslashBytesInCodePage932", "成績\\" + SJIS_SO_HYOU,
     ResultForm::CodePage932, "ソ表.csv", false},
    {"TheSameBytesWithBackslashBytes", SJIS_SO_HYOU, ResultForm::CodePage932,
     "成績/" + SJIS_SO_HYOU, false},
    {"TypedInCodePage932AgainstUtf8", "ソ表.csv", ResultForm::Utf8,
     SJIS_SO_HYOU, false},
    {"AnotherBWithBackslashBytes", SJIS_SO_HYOU, ResultForm::CodePage932,
     "表.csv", true},
};

class EarlierResultCompare : public ::testing::TestWithParam<CompareCase> {};

// Alike however a spreadsheet saved the result again.
TEST_P(EarlierResultCompare, TellsAnotherBByItsFileName) {
  const CompareCase& c = GetParam();
  const std::string start = resultStart(c.earlierB, c.form);
  for (const std::string& saved :
       {start, withCrLf(start), withFilledRows(start),
        withCrLf(withFilledRows(start))}) {
    const std::optional<EarlierResult> found = earlierResultIn(saved);
    ASSERT_TRUE(found);
    EXPECT_EQ(madeFromAnotherB(*found, c.thisB), c.another);
  }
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
        Case{"実行\\xp\\点数.csv", ResultForm::Utf8, "点数.csv"},
        Case{SJIS_SO_HYOU, ResultForm::CodePage932, "ソ表.csv"},
        Case{SJIS_SO_HYOU, ResultForm::Utf8, "ソ表.csv"},
        Case{"a\xC2\x9B"
             "2J.csv",
             ResultForm::Utf8, "a?2J.csv"},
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
