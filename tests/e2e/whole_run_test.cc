// Whole runs, end to end: standard output, exit status and the result file,
// byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "e2e/expected_result.h"
#include "support/expected_texts.h"
#include "support/failure_report.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven::testing {
namespace {

// The console of a run to its end; `afterCountB` and `afterUnmatched` are
// the lines that follow those of the counts, when the data calls for them.
std::string consoleOfCompleteRun(int rowsA, int rowsB,
                                 const std::string& resultName, int unmatched,
                                 const std::string& afterCountB = "",
                                 const std::string& afterUnmatched = "") {
  std::string text = openingTexts() + countAText(rowsA) + promptB() +
                     resultNameText(resultName) + countBText(rowsB) +
                     afterCountB;
  if (unmatched > 0) text += unmatchedConsoleText(unmatched) + afterUnmatched;
  return text + finishedText();
}

Rows keyedRows(const std::string& prefix, int first, int count, int fields) {
  Rows rows;
  for (int i = first; i < first + count; ++i) {
    std::vector<std::string> row{prefix + std::to_string(i)};
    for (int f = 2; f <= fields; ++f)
      row.push_back("v" + std::to_string(f) + "_" + std::to_string(i));
    rows.push_back(row);
  }
  return rows;
}

RunResult runWith(const TempFolder& folder, const std::string& nameA,
                  const std::string& nameB, Channel input = Channel::Pipe) {
  return runProgram(
      folder, {.input = nameA + "\n" + nameB + "\n\n", .inputKind = input});
}

int countLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(WholeRun, WorkedExampleGivesItsEighteenLines) {
  TempFolder folder;
  folder.write("a.csv", "K1,x,1\nK2,y,2\n");
  folder.write("b.csv", "K1,p\nK9,q\n");
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, consoleOfCompleteRun(2, 2, "b.KORVEN.csv", 1));
  const std::string rule = " " + std::string(47, '-') + "\n";
  // ASCII data: on Windows the result begins with a byte order mark.
  const std::string expected =
      markOf(ResultForm::Utf8) + " [KORVEN DATA FILE @ 200615]\n" + rule +
      " データＡ： a.csv" + blanks(75) + "\n" + " NREAD of A  > " + blanks(11) +
      "2\n" + " データＢ： b.csv" + blanks(75) + "\n" + " NREAD of B  > " +
      blanks(11) + "2\n" + " OUTPUT      > b.KORVEN.csv\n" + rule +
      "\n"
      "A1,A2,A3,B2, \n"
      "K1,x,1,p,\n"
      "K2,y,2,,\n"
      "\n"
      "\n"
      "データＢで、Ａにマッチしなかったデータ数：  1\n"
      "\n"
      "B1,,,B2, \n"
      "K9,,,q,\n";
  EXPECT_EQ(folder.read("b.KORVEN.csv"), expected);
  EXPECT_EQ(countLines(expected), 18);
}

// 123 rows of A, 45 of B, 7 of them matching no A row.
TEST(WholeRun, TypicalRunOnAFileHasThirtyOneLines) {
  TempFolder folder;
  const Rows a = keyedRows("K", 1, 123, 3);
  Rows b = keyedRows("K", 1, 38, 3);
  const Rows extra = keyedRows("X", 1, 7, 3);
  b.insert(b.begin() + 10, extra.begin(), extra.end());
  folder.write("a.csv", joinLines(a));
  folder.write("b.csv", joinLines(b));
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, consoleOfCompleteRun(123, 45, "b.KORVEN.csv", 7));
  EXPECT_EQ(countLines(run.output), 31);
  const ExpectedRun expected =
      expectedResult("a.csv", "b.csv", a, b, "b.KORVEN.csv");
  EXPECT_EQ(expected.unmatched, 7);
  EXPECT_EQ(folder.read("b.KORVEN.csv"), expected.resultFile);
}

TEST(WholeRun, ConsoleInputFromAFileWithCrLfLineEnds) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\r\nK2,y\r\n");
  folder.write("b.csv", "K2,z\r\n");
  const RunResult run = runProgram(folder, {.input = "a.csv\r\nb.csv\r\n\r\n",
                                            .inputKind = Channel::RegularFile});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, consoleOfCompleteRun(2, 1, "b.KORVEN.csv", 0));
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1", "x"}, {"K2", "y"}},
                           {{"K2", "z"}}, "b.KORVEN.csv")
                .resultFile);
}

TEST(WholeRun, SameFileForBothPrompts) {
  TempFolder folder;
  folder.write("d.csv", "K1,x\nK1,y\nK2,z\n");
  const RunResult run = runWith(folder, "d.csv", "d.csv");
  EXPECT_EQ(run.exitStatus, 0);
  const Rows rows = {{"K1", "x"}, {"K1", "y"}, {"K2", "z"}};
  EXPECT_EQ(
      folder.read("d.KORVEN.csv"),
      expectedResult("d.csv", "d.csv", rows, rows, "d.KORVEN.csv").resultFile);
}

struct Size {
  int rowsA;
  int rowsB;
  // Six fields make each data file larger than one read: the result is
  // written through the room B was read in.
  int fields = 2;
};

class Capacity : public ::testing::TestWithParam<Size> {};

// 2999 lines load; 3000 lines stop the run with the overflow message.
TEST_P(Capacity, HoldsAtMost2999Rows) {
  const auto [rowsA, rowsB, fields] = GetParam();
  TempFolder folder;
  const Rows a = keyedRows("K", 1, rowsA, fields);
  const Rows b = keyedRows("K", 2, rowsB, fields);
  folder.write("a.csv", joinLines(a));
  folder.write("b.csv", joinLines(b));
  folder.write("b.KORVEN.csv", "old content\nstays\n");
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  const bool refused = rowsA >= 3000 || rowsB >= 3000;
  EXPECT_EQ(run.exitStatus, refused ? 1 : 0);
  EXPECT_EQ(run.errors, "");
  if (rowsA >= 3000) {
    EXPECT_EQ(run.output, openingTexts() + overflowText());
    EXPECT_EQ(folder.read("b.KORVEN.csv"), "old content\nstays\n");
  } else if (rowsB >= 3000) {
    EXPECT_EQ(run.output, openingTexts() + countAText(rowsA) + promptB() +
                              resultNameText("b.KORVEN.csv") + overflowText());
    EXPECT_EQ(folder.read("b.KORVEN.csv"), "old content\nstays\n");
  } else {
    const ExpectedRun expected =
        expectedResult("a.csv", "b.csv", a, b, "b.KORVEN.csv");
    EXPECT_EQ(run.output, consoleOfCompleteRun(rowsA, rowsB, "b.KORVEN.csv",
                                               expected.unmatched));
    EXPECT_EQ(folder.read("b.KORVEN.csv"), expected.resultFile);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Capacity,
                         ::testing::Values(Size{2999, 2999},
                                           Size{2999, 2999, 6}, Size{3000, 10},
                                           Size{10, 3000}, Size{5000, 10}),
                         [](const auto& info) {
                           return std::to_string(info.param.rowsA) + "x" +
                                  std::to_string(info.param.rowsB) + "x" +
                                  std::to_string(info.param.fields);
                         });

// The run created the result file and then wrote nothing to it: no empty
// file is left behind.
TEST(WholeRun, CapacityStopWhileBLoadsRemovesTheNewResultFile) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.csv", joinLines(keyedRows("K", 1, 3000, 1)));
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(
      run.output.ends_with(resultNameText("b.KORVEN.csv") + overflowText()));
  EXPECT_FALSE(folder.exists("b.KORVEN.csv"));
}

// An empty result file that was there before the run is never removed.
TEST(WholeRun, CapacityStopWhileBLoadsKeepsAnOldEmptyResultFile) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.csv", joinLines(keyedRows("K", 1, 3000, 1)));
  folder.write("b.KORVEN.csv", "");
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 1);
  ASSERT_TRUE(folder.exists("b.KORVEN.csv"));
  EXPECT_EQ(folder.read("b.KORVEN.csv"), "");
}

TEST(WholeRun, AThousandUnmatchedRowsShowAsAsterisks) {
  TempFolder folder;
  const Rows a = keyedRows("K", 1, 5, 2);
  const Rows b = keyedRows("X", 1, 1200, 3);
  folder.write("a.csv", joinLines(a));
  folder.write("b.csv", joinLines(b));
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find(unmatchedConsoleText(1200)), std::string::npos);
  const std::string result = folder.read("b.KORVEN.csv");
  EXPECT_NE(result.find("データＢで、Ａにマッチしなかったデータ数：***\n"),
            std::string::npos);
  EXPECT_EQ(result,
            expectedResult("a.csv", "b.csv", a, b, "b.KORVEN.csv").resultFile);
}

TEST(WholeRun, OldLongerResultFileIsReplacedCompletely) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("b.csv", "K1,y\n");
  folder.write("b.KORVEN.csv", std::string(20000, 'z') + "\n");
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1", "x"}}, {{"K1", "y"}},
                           "b.KORVEN.csv")
                .resultFile);
}

// Every byte is data, also on Windows: a Ctrl+Z byte ends no file, and no CR
// is added before a line end (every expected result here is LF-only).
TEST(WholeRun, ControlZBytesAreOrdinaryContent) {
  TempFolder folder;
  folder.write("a.csv",
               "K1,a\x1A\nK2,\x1A\x1A"
               "b\n");
  folder.write("b.csv", "K2,\x1A\nK1,y\n");
  const RunResult run = runWith(folder, "a.csv", "b.csv", Channel::RegularFile);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, consoleOfCompleteRun(2, 2, "b.KORVEN.csv", 0));
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv",
                           {{"K1", "a\x1A"},
                            {"K2",
                             "\x1A\x1A"
                             "b"}},
                           {{"K2", "\x1A"}, {"K1", "y"}}, "b.KORVEN.csv")
                .resultFile);
}

// Names in UTF-8, as a pipe or file delivers them, open the files they name
// (on Windows through their UTF-16 form).
TEST(WholeRun, JapaneseNamesOpenTheFilesTheyName) {
  TempFolder folder;
  folder.write("データＡ.csv", "K1,x\n");
  folder.write("成績Ｂ.csv", "K1,y\n");
  const RunResult run = runWith(folder, "データＡ.csv", "成績Ｂ.csv");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, consoleOfCompleteRun(1, 1, "成績Ｂ.KORVEN.csv", 0));
  EXPECT_EQ(folder.read("成績Ｂ.KORVEN.csv"),
            expectedResult("データＡ.csv", "成績Ｂ.csv", {{"K1", "x"}},
                           {{"K1", "y"}}, "成績Ｂ.KORVEN.csv")
                .resultFile);
}

// A terminal on Linux pastes a dragged file as one shell word, a quote in
// its name as '\''; Windows reads names as before, and finds no such file.
TEST(WholeRun, ADraggedNameWithAQuoteOpensItsFile) {
  TempFolder folder;
  folder.write("it's 名簿.csv", "K1,x\n");
  folder.write("b.csv", "K1,y\n");
  const std::string answer = "'" + folder.pathOf("it'\\''s 名簿.csv") + "' ";
  const RunResult run = runWith(folder, answer, "b.csv");
  if (readsShellWords()) {
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output, consoleOfCompleteRun(1, 1, "b.KORVEN.csv", 0));
  } else {
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.errors.find("Cannot open file '" +
                              folder.pathOf("it'\\''s 名簿.csv") + "'"),
              std::string::npos)
        << run.errors;
  }
}

TEST(WholeRun, ResultNameComesFromTheFirstDot) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("b.tar.gz", "K1\n");
  const RunResult run = runWith(folder, "a.csv", "b.tar.gz");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, consoleOfCompleteRun(1, 1, "b.KORVEN.csv", 0));
  EXPECT_TRUE(folder.exists("b.KORVEN.csv"));
}

TEST(WholeRun, DotAtPosition75IsAccepted) {
  TempFolder folder;
  const std::string stem(74, 'n');
  folder.write("a.csv", "K\n");
  folder.write(stem + ".csv", "K\n");
  const RunResult run = runWith(folder, "a.csv", stem + ".csv");
  EXPECT_EQ(run.exitStatus, 0);
  const std::string resultName = stem + ".KORVEN.csv";
  ASSERT_EQ(resultName.size(), 85u);
  EXPECT_EQ(run.output, consoleOfCompleteRun(1, 1, resultName, 0));
  const std::string result = folder.read(resultName);
  EXPECT_NE(result.find("\n OUTPUT      > " + resultName + "\n"),
            std::string::npos);
}

// Nobody reads the console: its bytes are lost, but the run goes on and
// the result file is complete.
TEST(WholeRun, ConsoleWithoutAReaderStillGivesTheWholeResult) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\nK2,y\n");
  folder.write("b.csv", "K1,p\nK9,q\n");
  const RunResult run = runProgram(
      folder, {.input = "a.csv\nb.csv\n\n", .outputKind = Channel::ClosedPipe});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1", "x"}, {"K2", "y"}},
                           {{"K1", "p"}, {"K9", "q"}}, "b.KORVEN.csv")
                .resultFile);
}

TEST(NoDot, ExistingFileShowsTheMessageAndWaitsForALine) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("bfile", "K1\n");
  const RunResult run =
      runProgram(folder, {.input = "a.csv\nbfile\nanything\n"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output,
            openingTexts() + countAText(1) + promptB() + noDotText());
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(folder.exists("bfileKORVEN.csv"));
  EXPECT_FALSE(folder.exists("KORVEN.csv"));
}

// The end of console input ends the wait as a Return would, and the run
// ends as the refusal does.
TEST(NoDot, EndOfInputAtTheWait) {
  TempFolder folder;
  folder.write("a.csv", "K1\n");
  folder.write("bfile", "K1\n");
  const RunResult run = runProgram(folder, {.input = "a.csv\nbfile\npartial"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output,
            openingTexts() + countAText(1) + promptB() + noDotText());
  EXPECT_EQ(run.errors, "");
}

struct Refusal {
  const char* name;
  std::string line;
  // The console text for data set `letter`, at line `row`.
  std::function<std::string(const std::string& letter, int row)> text;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusedDataLine : public ::testing::TestWithParam<Refusal> {};

// A line that would lose bytes stops the run at once, naming the data set
// and the line; the result file stays as it was.
TEST_P(RefusedDataLine, StopsTheRunWithItsMessage) {
  const Refusal& refusal = GetParam();
  for (const bool inB : {false, true}) {
    SCOPED_TRACE(inB ? "data file B" : "data file A");
    TempFolder folder;
    const std::string good = "K1,x\nK2,y\n";
    folder.write("a.csv", inB ? good : good + refusal.line + "\n");
    folder.write("b.csv", inB ? good + refusal.line + "\n" : good);
    folder.write("b.KORVEN.csv", "old\n");
    const RunResult run = runWith(folder, "a.csv", "b.csv");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "");
    const std::string before = inB ? openingTexts() + countAText(2) +
                                         promptB() +
                                         resultNameText("b.KORVEN.csv")
                                   : openingTexts();
    EXPECT_EQ(run.output, before + refusal.text(inB ? LETTER_B : LETTER_A, 3));
    EXPECT_EQ(folder.read("b.KORVEN.csv"), "old\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedDataLine,
    ::testing::Values(
        Refusal{"LongLine", "K3," + std::string(80, 'x'), longLineText},
        Refusal{"LongLineInACrFile",
                "K3," + std::string(77, 'x') + "y\rK4,z\rK5,w", longLineText},
        Refusal{"LongField", "K3," + std::string(41, 'x'),
                [](const std::string& letter, int row) {
                  return longFieldText(letter, row, 2);
                }},
        Refusal{"SeventhField", "K3,2,3,4,5,6,7", tooManyFieldsText}),
    [](const auto& info) { return std::string(info.param.name); });

// A data file that never ends a line (a device that gives zero bytes
// forever) is refused at its 81st byte instead of being read forever.
TEST(WholeRun, EndlessInputWithoutLineEndsIsRefusedAtOnce) {
  TempFolder folder;
  folder.write("b.csv", "K1\n");
  const RunResult run = runWith(folder, "/dev/zero", "b.csv");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, openingTexts() + longLineText(LETTER_A, 1));
  EXPECT_EQ(run.errors, "");
}

// Runs of the same shape: data files A and B, a complete run, and the result
// file, whole or one line of it.
struct FileCase {
  const char* name;
  std::string dataA;
  std::string dataB;
  std::string resultFile;  // the whole file, when given
  std::string resultLine;  // a line the file must hold, when given
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class ResultOfFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(ResultOfFiles, IsWhatTheDataGive) {
  const FileCase& c = GetParam();
  TempFolder folder;
  folder.write("a.csv", c.dataA);
  folder.write("b.csv", c.dataB);
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0);
  const std::string result = folder.read("b.KORVEN.csv");
  if (!c.resultFile.empty()) {
    EXPECT_EQ(result, c.resultFile);
  }
  if (!c.resultLine.empty()) {
    EXPECT_NE(result.find("\n" + c.resultLine + "\n"), std::string::npos)
        << result;
  }
}

// --- The encoding of the result ---------------------------------------

// Shift_JIS bytes, as a Japanese spreadsheet saves plain CSV: 北野 and 合格.
const std::string SJIS_KITANO = "\x96\x6B\x96\xEC";
const std::string SJIS_GOUKAKU = "\x8D\x87\x8A\x69";
const std::string UTF8_KITANO = "北野";
const std::string BOM = "\xEF\xBB\xBF";

struct EncodingCase {
  const char* name;
  std::string dataA;  // lines, each ended by the line ends of the case
  std::string dataB;
  ResultForm form;
  Rows rowsA;
  Rows rowsB;
  std::string afterCountB = {};  // on the console: the two encodings
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class ResultEncoding : public ::testing::TestWithParam<EncodingCase> {};

// The result opens by a double-click in a Japanese spreadsheet: its own
// texts in code page 932 when the data is Shift_JIS, a byte order mark
// first when the data carried one and, on Windows, whenever the result is
// not in code page 932; the data itself always as it was. Data in two
// encodings is told on the console.
TEST_P(ResultEncoding, FollowsTheData) {
  const EncodingCase& c = GetParam();
  TempFolder folder;
  folder.write("a.csv", c.dataA);
  folder.write("b.csv", c.dataB);
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output,
            consoleOfCompleteRun(
                static_cast<int>(c.rowsA.size()),
                static_cast<int>(c.rowsB.size()), "b.KORVEN.csv",
                expectedResult("", "", c.rowsA, c.rowsB, "").unmatched,
                c.afterCountB))
      << "the console stays UTF-8";
  EXPECT_EQ(
      folder.read("b.KORVEN.csv"),
      expectedResult("a.csv", "b.csv", c.rowsA, c.rowsB, "b.KORVEN.csv", c.form)
          .resultFile);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ResultEncoding,
    ::testing::Values(EncodingCase{"ShiftJisBoth",
                                   "K1," + SJIS_KITANO + "\r\nK2,x\r\n",
                                   "K1," + SJIS_GOUKAKU + "\r\nK9,y\r\n",
                                   ResultForm::CodePage932,
                                   {{"K1", SJIS_KITANO}, {"K2", "x"}},
                                   {{"K1", SJIS_GOUKAKU}, {"K9", "y"}}},
                      EncodingCase{"ShiftJisAndAscii",
                                   "K1," + SJIS_KITANO + "\n",
                                   "K1,p\nK9,q\n",
                                   ResultForm::CodePage932,
                                   {{"K1", SJIS_KITANO}},
                                   {{"K1", "p"}, {"K9", "q"}}},
                      EncodingCase{"AsciiAndShiftJis",
                                   "K1,x\n",
                                   "K9," + SJIS_GOUKAKU + "\n",
                                   ResultForm::CodePage932,
                                   {{"K1", "x"}},
                                   {{"K9", SJIS_GOUKAKU}}},
                      // Shift_JIS beside UTF-8: the result's texts follow
                      // A, whose names are most of each row.
                      EncodingCase{"ShiftJisAndUtf8",
                                   "K1," + SJIS_KITANO + "\n",
                                   "K9," + UTF8_KITANO + "\n",
                                   ResultForm::CodePage932,
                                   {{"K1", SJIS_KITANO}},
                                   {{"K9", UTF8_KITANO}},
                                   twoEncodingsText("Shift_JIS", "UTF-8")},
                      EncodingCase{"Utf8AndShiftJis",
                                   "K1," + UTF8_KITANO + "\n",
                                   "K1," + SJIS_GOUKAKU + "\n",
                                   ResultForm::Utf8,
                                   {{"K1", UTF8_KITANO}},
                                   {{"K1", SJIS_GOUKAKU}},
                                   twoEncodingsText("UTF-8", "Shift_JIS")},
                      // A mark on ASCII data changes none of its bytes.
                      EncodingCase{"ShiftJisAndAMarkedAsciiFile",
                                   "K1," + SJIS_KITANO + "\n",
                                   BOM + "K9,q\n",
                                   ResultForm::CodePage932,
                                   {{"K1", SJIS_KITANO}},
                                   {{"K9", "q"}}},
                      EncodingCase{"ShiftJisAndMarkedUtf8",
                                   "K1," + SJIS_KITANO + "\n",
                                   BOM + "K9," + UTF8_KITANO + "\n",
                                   ResultForm::CodePage932,
                                   {{"K1", SJIS_KITANO}},
                                   {{"K9", UTF8_KITANO}},
                                   twoEncodingsText("Shift_JIS", "UTF-8")},
                      // A damaged character does not make a marked file
                      // Shift_JIS: no result in code page 932 for it.
                      EncodingCase{"MarkedFileWithADamagedCharacter",
                                   BOM + "K1," + SJIS_KITANO + "\n",
                                   "K1,q\n",
                                   ResultForm::Utf8WithMark,
                                   {{"K1", SJIS_KITANO}},
                                   {{"K1", "q"}}},
                      EncodingCase{"MarkedFileWithADamagedCharacterAndShiftJis",
                                   BOM + "K1,\xE5\x8C"
                                         "A\n",
                                   "K1," + SJIS_GOUKAKU + "\n",
                                   ResultForm::Utf8WithMark,
                                   {{"K1",
                                     "\xE5\x8C"
                                     "A"}},
                                   {{"K1", SJIS_GOUKAKU}},
                                   twoEncodingsText("UTF-8", "Shift_JIS")},
                      // ASCII beside Shift_JIS or UTF-8 is no second
                      // encoding.
                      EncodingCase{"Utf8AndAscii",
                                   "K1," + UTF8_KITANO + "\n",
                                   "K1,q\n",
                                   ResultForm::Utf8,
                                   {{"K1", UTF8_KITANO}},
                                   {{"K1", "q"}}},
                      EncodingCase{"MarkInAOnly",
                                   BOM + "K1," + UTF8_KITANO + "\n",
                                   "K9,q\n",
                                   ResultForm::Utf8WithMark,
                                   {{"K1", UTF8_KITANO}},
                                   {{"K9", "q"}}},
                      EncodingCase{"MarkInBOnlyWithAsciiData",
                                   "K1,x\n",
                                   BOM + "K1,q\n",
                                   ResultForm::Utf8WithMark,
                                   {{"K1", "x"}},
                                   {{"K1", "q"}}},
                      EncodingCase{"Utf8WithoutAMark",
                                   "K1," + UTF8_KITANO + "\n",
                                   "K1,q\n",
                                   ResultForm::Utf8,
                                   {{"K1", UTF8_KITANO}},
                                   {{"K1", "q"}}},
                      EncodingCase{"Ascii",
                                   "K1,x\n",
                                   "K1,q\n",
                                   ResultForm::Utf8,
                                   {{"K1", "x"}},
                                   {{"K1", "q"}}},
                      EncodingCase{"NeitherUtf8NorShiftJis",
                                   "K1,\x80\n",
                                   "K1,q\n",
                                   ResultForm::Utf8,
                                   {{"K1", "\x80"}},
                                   {{"K1", "q"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Names typed in UTF-8 stand in the header of a Shift_JIS result in code
// page 932, the result name too; on the console they stay as typed, and
// the file is made under the name typed.
TEST(ResultEncoding, NamesOfAShiftJisResultAreInCodePage932) {
  TempFolder folder;
  folder.write("名簿.csv", "K1," + SJIS_KITANO + "\r\n");
  folder.write("点数.csv", "K1," + SJIS_GOUKAKU + "\r\n");
  const RunResult run = runWith(folder, "名簿.csv", "点数.csv");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, consoleOfCompleteRun(1, 1, "点数.KORVEN.csv", 0));
  const std::string meibo = "\x96\xBC\x95\xEB.csv";  // 名簿.csv
  const std::string tensu = "\x93\x5F\x90\x94.csv";  // 点数.csv
  const std::string result = "\x93\x5F\x90\x94.KORVEN.csv";
  EXPECT_EQ(
      folder.read("点数.KORVEN.csv"),
      expectedResult(meibo, tensu, {{"K1", SJIS_KITANO}},
                     {{"K1", SJIS_GOUKAKU}}, result, ResultForm::CodePage932)
          .resultFile);
}

// A Shift_JIS roster with scores saved as "CSV UTF-8": the result follows
// A, so that the roster's names read right where the result is opened as
// code page 932: its texts and names in code page 932, no mark on any
// system, the data bytes as they are. Scores in Shift_JIS with a UTF-8
// roster: the result is UTF-8, as for UTF-8 data.
TEST(ResultEncoding, DataInTwoEncodingsFollowsA) {
  const std::string sjisRoster = "K1," + SJIS_KITANO + "\r\nK2,x\r\n";
  const std::string utf8Scores = BOM + "K1," + UTF8_KITANO + ",78\r\n";
  const std::string meibo = "\x96\xBC\x95\xEB.csv";  // 名簿.csv
  const std::string tensu = "\x93\x5F\x90\x94.csv";  // 点数.csv
  {
    TempFolder folder;
    folder.write("名簿.csv", sjisRoster);
    folder.write("点数.csv", utf8Scores);
    const RunResult run = runWith(folder, "名簿.csv", "点数.csv");
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output,
              consoleOfCompleteRun(2, 1, "点数.KORVEN.csv", 0,
                                   twoEncodingsText("Shift_JIS", "UTF-8")));
    EXPECT_EQ(
        folder.read("点数.KORVEN.csv"),
        expectedResult(meibo, tensu, {{"K1", SJIS_KITANO}, {"K2", "x"}},
                       {{"K1", UTF8_KITANO, "78"}},
                       "\x93\x5F\x90\x94.KORVEN.csv", ResultForm::CodePage932)
            .resultFile);
  }
  {
    TempFolder folder;
    folder.write("名簿.csv", "K1," + UTF8_KITANO + "\n");
    folder.write("点数.csv", "K1," + SJIS_GOUKAKU + "\n");
    const RunResult run = runWith(folder, "名簿.csv", "点数.csv");
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(folder.read("点数.KORVEN.csv"),
              expectedResult("名簿.csv", "点数.csv", {{"K1", UTF8_KITANO}},
                             {{"K1", SJIS_GOUKAKU}}, "点数.KORVEN.csv",
                             ResultForm::Utf8)
                  .resultFile);
  }
}

// A name with a character that code page 932 lacks keeps the whole result
// as it was: half of it in another encoding would garble it.
TEST(ResultEncoding, ANameCodePage932LacksKeepsEverythingInUtf8) {
  TempFolder folder;
  folder.write("café.csv", "K1," + SJIS_KITANO + "\n");
  folder.write("b.csv", "K1,q\n");
  const RunResult run = runWith(folder, "café.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(
      folder.read("b.KORVEN.csv"),
      expectedResult("café.csv", "b.csv", {{"K1", SJIS_KITANO}}, {{"K1", "q"}},
                     "b.KORVEN.csv", ResultForm::Utf8WithoutMark)
          .resultFile);
}

// The mark belongs to the first line: an old, longer result is cut right
// after the mark and the title, and then holds the new lines only.
TEST(ResultEncoding, AMarkedResultReplacesAnOldOne) {
  TempFolder folder;
  folder.write("a.csv", BOM + "K1,x\n");
  folder.write("b.csv", "K1,q\n");
  folder.write("b.KORVEN.csv", std::string(100000, 'o') + "\n");
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(folder.read("b.KORVEN.csv"),
            expectedResult("a.csv", "b.csv", {{"K1", "x"}}, {{"K1", "q"}},
                           "b.KORVEN.csv", ResultForm::Utf8WithMark)
                .resultFile);
}

const std::string A40(40, 'a');
const std::string B38(38, 'b');
const std::string X38(38, 'x');
// 80 bytes of three fields.
const std::string LINE80 =
    "K3," + std::string(37, 'x') + "," + std::string(39, 'y');

INSTANTIATE_TEST_SUITE_P(
    WholeRun, ResultOfFiles,
    ::testing::Values(
        FileCase{"ByteOrderMarkIsNotPartOfTheFirstKey",
                 "\xEF\xBB\xBFK1,x\nK2,y\n", "\xEF\xBB\xBFK1,p\nK2,q\n",
                 expectedResult("a.csv", "b.csv", {{"K1", "x"}, {"K2", "y"}},
                                {{"K1", "p"}, {"K2", "q"}}, "b.KORVEN.csv",
                                ResultForm::Utf8WithMark)
                     .resultFile,
                 ""},
        // A short last line, or an empty one, keeps every column of every
        // row.
        FileCase{"FieldCountIsTheLargestOfTheFile", "K1,x,1\nK2,y,2\n\n",
                 "K1,p,q\nK2\n",
                 expectedResult("a.csv", "b.csv",
                                {{"K1", "x", "1"}, {"K2", "y", "2"}, {""}},
                                {{"K1", "p", "q"}, {"K2"}}, "b.KORVEN.csv")
                     .resultFile,
                 ""},
        FileCase{
            "TrailingEmptyFieldsBeyondTheSixthAreDropped", "K1,2,3,4,5,6,,,\n",
            "K1,b\n",
            expectedResult("a.csv", "b.csv", {{"K1", "2", "3", "4", "5", "6"}},
                           {{"K1", "b"}}, "b.KORVEN.csv")
                .resultFile,
            ""},
        // In a file with lone-CR line ends a line of exactly 80 bytes is an
        // ordinary line, and the lines after it are rows of their own.
        FileCase{"LoneCrFileWithALineOfEightyBytes",
                 "K1,a\r" + LINE80 + "\rK4,z\rK5,w\r", "K4,p\r", "",
                 "K1,a,,,\n" + LINE80 + ",,\nK4,z,,p,\nK5,w,,,"},
        // A joined row longer than 80 bytes is written whole.
        FileCase{"LongJoinedRowsKeepEveryByte", "K," + A40 + "\n",
                 "K," + B38 + "," + B38 + "\n", "",
                 "K," + A40 + "," + B38 + "," + B38 + ","},
        // Blanks beyond byte 80, and a field padded with blanks before its
        // comma, are not refused.
        FileCase{"BlanksAreNotContent",
                 "K1," + X38 + std::string(10, ' ') + ",y" +
                     std::string(40, ' ') + "\n",
                 "K1,z\n", "", "K1," + X38 + ",y,z,"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Files that are no CSV text -----------------------------------------

struct NotCsvCase {
  const char* name;
  std::string contents;
};

void PrintTo(const NotCsvCase& c, std::ostream* out) { *out << c.name; }

class NotCsvDataFile : public ::testing::TestWithParam<NotCsvCase> {};

// A workbook, a web page, XML or a UTF-16 text is refused, whatever its
// lines would give: A before its count, B as soon as it is open, before the
// result's name is shown; nothing changes: an old result stays as it was,
// and none is left behind where there was none.
TEST_P(NotCsvDataFile, IsRefusedAndChangesNothing) {
  const NotCsvCase& c = GetParam();
  for (const bool inB : {false, true}) {
    for (const bool oldResult : {false, true}) {
      SCOPED_TRACE(std::string(inB ? "data file B" : "data file A") +
                   (oldResult ? ", an old result" : ", no old result"));
      TempFolder folder;
      folder.write("a.csv", inB ? "K1,x\n" : c.contents);
      folder.write("b.csv", inB ? c.contents : "K1,x\n");
      if (oldResult) folder.write("b.KORVEN.csv", "old\n");
      const RunResult run = runWith(folder, "a.csv", "b.csv");
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.errors, "");
      const std::string before =
          inB ? openingTexts() + countAText(1) + promptB() : openingTexts();
      EXPECT_EQ(run.output, before + notCsvText(inB ? LETTER_B : LETTER_A));
      EXPECT_EQ(folder.exists("b.KORVEN.csv"), oldResult);
      if (oldResult) {
        EXPECT_EQ(folder.read("b.KORVEN.csv"), "old\n");
      }
    }
  }
}

// The first bytes of an xlsx or ods (a ZIP archive), of an xls (an OLE
// compound file), of a spreadsheet's "Unicode text" (UTF-16 after its
// mark), in either byte order.
INSTANTIATE_TEST_SUITE_P(
    Signatures, NotCsvDataFile,
    ::testing::Values(
        NotCsvCase{"Zip",
                   std::string("PK\x03\x04\x14\x00\x06\x00\x08\x00", 10) +
                       std::string(200, '\x01')},
        NotCsvCase{"OleCompoundFile",
                   std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10) +
                       std::string(600, '\x00')},
        NotCsvCase{"Utf16LittleEndian",
                   std::string("\xFF\xFEK\x00"
                               "1\x00,\x00x\x00\r\x00\n\x00",
                               14)},
        NotCsvCase{"Utf16BigEndian", std::string("\xFE\xFF\x00K\x00"
                                                 "1\x00,\x00x\x00\r\x00\n",
                                                 14)},
        // A spreadsheet's "Unicode text" without its mark: two records.
        NotCsvCase{"Utf16LittleEndianWithoutAMark",
                   std::string("K\x00"
                               "1\x00,\x00x\x00\r\x00\n\x00K\x00"
                               "2\x00,\x00y\x00\r\x00\n\x00",
                               24)},
        NotCsvCase{"Utf16BigEndianWithoutAMark",
                   std::string("\x00K\x00"
                               "1\x00,\x00x\x00\r\x00\n\x00K\x00"
                               "2\x00,\x00y\x00\r\x00\n",
                               24)},
        // A workbook saved as a web page or as XML.
        NotCsvCase{"WebPage",
                   "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
                   "\r\n<head>\r\n"},
        NotCsvCase{"XmlSpreadsheet",
                   "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Workbook>\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A workbook saved as a web page keeps its name, .xls: B is refused as no
// CSV text, before " → 結果は", and no result is made.
TEST(NotCsvFiles, AWebPageSavedAsXlsIsRefusedBeforeTheResultName) {
  TempFolder folder;
  folder.write("名簿.csv", "K1,x\n");
  folder.write("点数.xls",
               "\r\n  <!DOCTYPE html>\r\n<html>\r\n<table><tr><td>K1</td>"
               "</tr></table>\r\n");
  const RunResult run = runWith(folder, "名簿.csv", "点数.xls");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output,
            openingTexts() + countAText(1) + promptB() + notCsvText(LETTER_B));
  EXPECT_FALSE(folder.exists("点数.KORVEN.csv"));
}

// B is judged before its name's dot is looked for: a workbook named
// without a dot is refused as no CSV text, not for its name.
TEST(NotCsvFiles, BIsJudgedBeforeTheDotOfItsName) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  folder.write("bfile", std::string("PK\x03\x04\x14\x00", 6));
  const RunResult run = runWith(folder, "a.csv", "bfile");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output,
            openingTexts() + countAText(1) + promptB() + notCsvText(LETTER_B));
}

// --- Keys that differ only in how they are written ---------------------

// The roster of the samples, and its scores saved with every field quoted.
const std::string ROSTER =
    "番号,氏名,ふりがな,組\n"
    "30101,青木　花子,あおき　はなこ,3年1組\n"
    "30102,井上　大輔,いのうえ　だいすけ,3年1組\n"
    "30103,上田　美咲,うえだ　みさき,3年1組\n"
    "30104,岡本　翔太,おかもと　しょうた,3年1組\n"
    "30105,加藤　由紀,かとう　ゆき,3年1組\n"
    "30106,木村　健,きむら　けん,3年1組\n";
const std::string QUOTED_SCORES =
    "\"番号\",\"国語\",\"数学\",\"英語\"\n"
    "\"30101\",\"78\",\"85\",\"90\"\n"
    "\"30102\",\"65\",\"72\",\"58\"\n"
    "\"30104\",\"88\",\"91\",\"79\"\n"
    "\"30105\",\"70\",\"64\",\"82\"\n"
    "\"30104\",\"88\",\"91\",\"79\"\n"
    "\"30106\",\"55\",\"60\",\"71\"\n"
    "\"30201\",\"80\",\"77\",\"69\"\n";

// The rows of a data file as the plain join of expected_result.h takes
// them: fields split at every comma.
Rows rowsOf(const std::string& data) {
  Rows rows;
  std::size_t start = 0;
  for (std::size_t end; (end = data.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::vector<std::string> fields;
    const std::string line = data.substr(start, end - start);
    std::size_t from = 0;
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos;
         from = comma + 1) {
      fields.push_back(line.substr(from, comma - from));
    }
    fields.push_back(line.substr(from));
    rows.push_back(fields);
  }
  return rows;
}

struct NearMissRun {
  const char* name;
  std::string dataA;
  std::string dataB;
  std::string nearMisses;  // the lines after the unmatched count
  ResultForm form = ResultForm::Utf8;
  std::string afterCountB = {};
};

void PrintTo(const NearMissRun& c, std::ostream* out) { *out << c.name; }

class NearMissLines : public ::testing::TestWithParam<NearMissRun> {};

// After the count of unmatched B rows, how many of them differ from an A
// row without a partner only in the writing of the key, with the first as
// an example; the matching, the count and the result stay as they were.
TEST_P(NearMissLines, FollowTheUnmatchedCount) {
  const NearMissRun& c = GetParam();
  TempFolder folder;
  folder.write("a.csv", c.dataA);
  folder.write("b.csv", c.dataB);
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  const std::string mark = "\xEF\xBB\xBF";
  const auto withoutMark = [&mark](const std::string& data) {
    return data.starts_with(mark) ? data.substr(mark.size()) : data;
  };
  const Rows a = rowsOf(withoutMark(c.dataA));
  const Rows b = rowsOf(withoutMark(c.dataB));
  const ExpectedRun expected =
      expectedResult("a.csv", "b.csv", a, b, "b.KORVEN.csv", c.form);
  EXPECT_EQ(run.output, consoleOfCompleteRun(static_cast<int>(a.size()),
                                             static_cast<int>(b.size()),
                                             "b.KORVEN.csv", expected.unmatched,
                                             c.afterCountB, c.nearMisses));
  EXPECT_EQ(folder.read("b.KORVEN.csv"), expected.resultFile);
}

// Shift_JIS, written out by hand: ３０１０１ and ３０１０２, 点 (93 5F).
const std::string SJIS_30101 = "\x82\x52\x82\x4F\x82\x50\x82\x4F\x82\x50";
const std::string SJIS_30102 = "\x82\x52\x82\x4F\x82\x50\x82\x4F\x82\x51";
const std::string SJIS_TEN = "\x93\x5F";

INSTANTIATE_TEST_SUITE_P(
    Runs, NearMissLines,
    ::testing::Values(
        // All 8 rows are unmatched; 6 of them have an A row to pair with:
        // the second sheet of 30104 and 30201 have none, quoted or not.
        NearMissRun{"QuotedScoreFile", ROSTER, QUOTED_SCORES,
                    nearMissText(6, "引用符", {{1, "\"番号\"", 1, "番号"}})},
        NearMissRun{
            "FullWidthDigitsInTheRoster",
            "番号,氏名\n３０１０１,青木\n３０１０２,井上\n３０１０３,上田\n",
            "番号,国語\n30101,78\n30102,65\n30104,88\n",
            nearMissText(2, "全角・半角", {{2, "30101", 2, "３０１０１"}})},
        NearMissRun{
            "TrailingIdeographicSpaces",
            "30101　,青木\n30102　　,井上\n30103,上田\n",
            "30103,55\n30102,65\n30101,78\n",
            nearMissText(2, "前後の空白", {{2, "30102", 2, "30102　　"}})},
        NearMissRun{"DroppedLeadingZeros",
                    "01234,a\n01235,b\n01236,c\n01236,d\n",
                    "1236,x\n1236,y\n1236,z\n01235,w\n",
                    nearMissText(2, "先頭の0", {{1, "1236", 3, "01236"}})},
        // Two kinds, an example of each in their order.
        NearMissRun{"SmallLettersAndBlanks", "K1,x\n K2,y\nk3\t,z\n",
                    "k1,p\nK2,q\nK3,r\n",
                    nearMissText(3, "前後の空白、英字の大文字・小文字",
                                 {{2, "K2", 2, " K2"}, {1, "k1", 1, "K1"}})},
        // The four mistakes of one file, each told with its example.
        NearMissRun{
            "FourKindsOfMistake",
            "0101,a\n0102,b\n0103,c\nX1,d\nX2,e\nX3,f\nA201,g\n",
            "101,1\n０１０２,2\n0103　,3\na201,4\n",
            "          → うち 4 件は、組にならなかったＡの行とキーの"
            "書き方だけが違います\n"
            "            （全角・半角、前後の空白、先頭の0、英字の大文字・"
            "小文字）。\n"
            "            例：Ｂの 2 行目「０１０２」、Ａの 2 行目「0102」\n"
            "            例：Ｂの 3 行目「0103　」、Ａの 3 行目「0103」\n"
            "            例：Ｂの 1 行目「101」、Ａの 1 行目「0101」\n"
            "            例：Ｂの 4 行目「a201」、Ａの 7 行目「A201」\n"
            "            これらのＢの行は結果で組になっていません。\n"
            "            Ｂのキーを Ａと同じ書き方に直してから、もう一度"
            "実行してください。\n"},
        // Shift_JIS keys are shown in UTF-8; the lines count from the first
        // after a byte order mark.
        NearMissRun{
            "ShiftJisRoster",
            SJIS_TEN + ",x\n" + SJIS_30101 + ",y\n" + SJIS_30102 + ",z\n",
            "K,q\n30102,78\n30101,65\n",
            nearMissText(2, "全角・半角", {{2, "30102", 3, "３０１０２"}}),
            ResultForm::CodePage932},
        // The same characters in two encodings need no kind alone: every
        // kind is listed, with the first pair.
        NearMissRun{"TheSameKeyInTwoEncodings", SJIS_TEN + ",x\n", "点,1\n",
                    nearMissText(1, EVERY_NEAR_MISS_KIND, {{1, "点", 1, "点"}}),
                    ResultForm::CodePage932,
                    twoEncodingsText("Shift_JIS", "UTF-8")},
        NearMissRun{
            "LinesAfterAByteOrderMark", "\xEF\xBB\xBFK1,x\nk2,y\n", "K2,q\n",
            nearMissText(1, "英字の大文字・小文字", {{1, "K2", 2, "k2"}}),
            ResultForm::Utf8WithMark},
        // Control characters and bytes that read as nothing are shown as
        // question marks, so that data cannot drive a terminal.
        NearMissRun{"ControlCharactersInKeys", "k\x1B[2J\x01,x\n",
                    "K\x1B[2J\x01,y\n",
                    nearMissText(1, "英字の大文字・小文字",
                                 {{1, "K?[2J?", 1, "k?[2J?"}})},
        NearMissRun{
            "UnreadBytesInKeys", "\x80k,x\n", "\x80K,y\n",
            nearMissText(1, "英字の大文字・小文字", {{1, "?K", 1, "?k"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Unmatched rows whose keys differ in more than their writing show no line
// more: the console is the one of every run before.
TEST(NearMissLines, AreAbsentWithoutNearMisses) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n01,y\nk,z\n\"q\",w\n");
  folder.write("b.csv", "K2,p\n10,q\nk,r\nQQ,s\n");
  const RunResult run = runWith(folder, "a.csv", "b.csv");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, consoleOfCompleteRun(4, 4, "b.KORVEN.csv", 3));
}

// --- Names that could drive a terminal ------------------------------------

// A typed name with an escape sequence, a control character of C1 (U+009B,
// which some terminals take for ESC [) and a byte that is no UTF-8, and how
// every message shows it: each of these as a question mark, the rest as it
// is. The result file's header keeps the names' bytes.
constexpr char ESCAPING_STEM[] = "\x1b[31m成績\xc2\x9b\xff";
constexpr char SHOWN_STEM[] = "?[31m成績??";

TEST(ShownNames, TheResultNameLineShowsNoControlCharacter) {
  if (!hasControlCharactersInNames()) {
    GTEST_SKIP() << "no control characters in file names here";
  }
  TempFolder folder;
  const std::string nameB = std::string(ESCAPING_STEM) + ".csv";
  const std::string resultName = std::string(ESCAPING_STEM) + ".KORVEN.csv";
  folder.write("a.csv", "K1,x\n");
  folder.write(nameB, "K1,y\n");
  const RunResult run = runWith(folder, "a.csv", nameB);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, consoleOfCompleteRun(
                            1, 1, std::string(SHOWN_STEM) + ".KORVEN.csv", 0));
  EXPECT_EQ(
      folder.read(resultName),
      expectedResult("a.csv", nameB, {{"K1", "x"}}, {{"K1", "y"}}, resultName)
          .resultFile);
}

// The failure report names the file as the console shows it: in the
// reason of an opening, and after the step that failed.
TEST(ShownNames, TheFailureReportShowsNoControlCharacter) {
  if (!hasControlCharactersInNames()) {
    GTEST_SKIP() << "no control characters in file names here";
  }
  {
    SCOPED_TRACE("opening");
    TempFolder folder;
    const RunResult run =
        runWith(folder, std::string(ESCAPING_STEM) + ".csv", "b.csv");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.errors.starts_with(
        "korven: " + placeOf(SUBJECT_DATA_FILE_A, OPENING) +
        "\nkorven: error: Cannot open file '" + SHOWN_STEM +
        ".csv': " + systemText(ENOENT) + "\n\nError termination. Backtrace:\n"))
        << run.errors;
  }
  if (!hasFullDevice() || !hasSymbolicLinks()) {
    GTEST_SKIP() << "writing: no /dev/full to link the result to here";
  }
  SCOPED_TRACE("writing");
  TempFolder folder;
  const std::string nameB = std::string(ESCAPING_STEM) + ".csv";
  folder.write("a.csv", "K1,x\n");
  folder.write(nameB, "K1,y\n");
  ASSERT_TRUE(makeSymbolicLink(
      "/dev/full", folder.pathOf(std::string(ESCAPING_STEM) + ".KORVEN.csv")));
  const RunResult run = runWith(folder, "a.csv", nameB);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(
      run.errors.starts_with("korven: " +
                             placeOf(SUBJECT_RESULT_FILE, WRITING,
                                     std::string(SHOWN_STEM) + ".KORVEN.csv") +
                             "\nkorven: error: " + systemText(ENOSPC) +
                             "\n\nError termination. Backtrace:\n"))
      << run.errors;
}

}  // namespace
}  // namespace korven::testing
