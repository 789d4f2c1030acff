#include "report/failure_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "io/console_output.h"
#include "support/expected_texts.h"
#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven {
namespace {

using testing::ScopedFakeSystemCalls;
using testing::systemText;
using testing::TempFolder;
using Step = Failure::Step;
using Why = Failure::Why;

// Standard error, and standard output where asked (as one terminal shows
// both), on a file of their own for the life of the object; the report is
// written with the system's own call, which nothing else would catch.
class CapturedStreams {
 public:
  explicit CapturedStreams(bool withOutput = false)
      : path_(folder_.pathOf("streams")),
        redirected_(path_, withOutput ? std::vector<int>{STANDARD_ERROR,
                                                         STANDARD_OUTPUT}
                                      : std::vector<int>{STANDARD_ERROR}) {}

  // Puts the streams back and gives what reached the file.
  std::string bytes() {
    redirected_.restore();
    return testing::readFile(path_);
  }

 private:
  TempFolder folder_;
  std::string path_;
  testing::RedirectedStreams redirected_;
};

struct ReportCase {
  const char* name;
  Failure failure;
  std::string place;    // the first line
  std::string message;  // the second line, after "korven: error: "
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

const ReportCase REPORT_CASES[] = {
    {"OpeningRefused",
     {Step::Opening, Why::System, ENOENT, "b.csv"},
     "subjectを開けませんでした",
     "Cannot open file 'b.csv': " + systemText(ENOENT)},
    {"OpeningOfAnEmptyName",
     {Step::Opening, Why::System, ENOENT, ""},
     "subjectを開けませんでした",
     "Cannot open file '': " + systemText(ENOENT)},
    {"OpeningOfTheNullDevice",
     {Step::Opening, Why::System, EMFILE, "/dev/null", false},
     "subjectを開けませんでした",
     systemText(EMFILE)},
    {"OpenOnTheOtherChannel",
     {Step::Opening, Why::OpenOnTheOtherChannel, 0, "b.KORVEN.csv"},
     "subjectを開けませんでした",
     "File already opened in another unit"},
    {"DataFileA",
     {Step::Opening, Why::Guarded, 0, "b.KORVEN.csv"},
     "subjectを開けませんでした",
     "The result file is data file A, which is never overwritten"},
    {"PipeOrSocket",
     {Step::Opening, Why::PipeOrSocket, 0, "fifo"},
     "subjectを開けませんでした",
     "Cannot open file 'fifo': Is a pipe or a socket, not a file"},
    {"Locked",
     {Step::Opening, Why::Locked, 0, "out.csv"},
     "subjectを開けませんでした",
     "Cannot open file 'out.csv': Another run is writing this file"},
    {"NameKeptChanging",
     {Step::Opening, Why::NameKeptChanging, 0, "out.csv"},
     "subjectを開けませんでした",
     "Cannot open file 'out.csv': The name kept reaching another file while "
     "it was being opened"},
    {"EndOfConsoleInput",
     {Step::Reading, Why::EndOfInput, 0, "stdin"},
     "subjectを読めませんでした（ファイル 'stdin'）",
     "End of file"},
    {"ReadRefused",
     {Step::Reading, Why::System, EIO, "a.csv"},
     "subjectを読めませんでした（ファイル 'a.csv'）",
     systemText(EIO)},
    {"OpenedForReading",
     {Step::Writing, Why::OpenedForReading, 0, "out.csv"},
     "subjectに書き込めませんでした（ファイル 'out.csv'）",
     "Cannot write to file opened for READ"},
    {"WriteRefused",
     {Step::Writing, Why::System, ENOSPC, "out.csv"},
     "subjectに書き込めませんでした（ファイル 'out.csv'）",
     systemText(ENOSPC)},
    {"TruncationRefused",
     {Step::Truncating, Why::System, EPERM, "out.csv"},
     "subjectの古い内容を消せませんでした（ファイル 'out.csv'）",
     systemText(EPERM)},
    {"SyncRefused",
     {Step::Syncing, Why::System, EIO, "out.csv"},
     "subjectをディスクに書き出せませんでした（ファイル 'out.csv'）",
     systemText(EIO)},
    {"RenameRefused",
     {Step::Naming, Why::System, EXDEV, "out.csv"},
     "subjectに名前を付けられませんでした（ファイル 'out.csv'）",
     systemText(EXDEV)},
    {"NameTaken",
     {Step::Naming, Why::NameTaken, 0, "out.csv"},
     "subjectに名前を付けられませんでした（ファイル 'out.csv'）",
     "A file of this name was made meanwhile by another program; it is left "
     "as it is"},
    {"CloseRefused",
     {Step::Closing, Why::System, EIO, "out.csv"},
     "subjectを閉じられませんでした（ファイル 'out.csv'）",
     systemText(EIO)},
    // A name is shown as the console shows a key: each control character
    // (C0, DEL, C1) and each byte that is no UTF-8 as a question mark.
    {"OpeningOfANameWithAnEscapeSequence",
     {Step::Opening, Why::System, ENOENT, "\x1b[31m成績\x7f\xc2\x9b\xff.csv"},
     "subjectを開けませんでした",
     "Cannot open file '?[31m成績???.csv': " + systemText(ENOENT)},
    {"WritingOfANameWithAnEscapeSequence",
     {Step::Writing, Why::System, ENOSPC, "\x1b]0;t\x07\xe6\x88.KORVEN.csv"},
     "subjectに書き込めませんでした（ファイル '?]0;t???.KORVEN.csv'）",
     systemText(ENOSPC)},
};

class FailureReportLines : public ::testing::TestWithParam<ReportCase> {};

// The first line names the step and, but for an opening, the file; the
// second gives the message; the backtrace follows an empty line.
TEST_P(FailureReportLines, NameTheStepAndTheReason) {
  const ReportCase& c = GetParam();
  CapturedStreams captured;
  ConsoleOutput console(STANDARD_OUTPUT);
  writeFailureReport("subject", c.failure, console);
  const std::string report = captured.bytes();
  const std::string head = "korven: " + c.place +
                           "\nkorven: error: " + c.message +
                           "\n\nError termination. Backtrace:\n";
  EXPECT_EQ(report.substr(0, head.size()), head) << report;
  EXPECT_EQ(report.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureReportLines,
                         ::testing::ValuesIn(REPORT_CASES),
                         [](const auto& info) { return info.param.name; });

// On the terminal that also shows console output, a report after an open
// prompt line begins on a line of its own; elsewhere it begins at once.
TEST(FailureReport, BeginsOnANewLineAfterAPromptOnTheSameTerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "no terminal");
    ScopedFakeSystemCalls fake;
    fake.calls.onIsTerminal = [terminal](int) -> std::optional<int> {
      return terminal ? 1 : 0;
    };
    CapturedStreams captured(true);
    ConsoleOutput console(STANDARD_OUTPUT);
    console.takePiece(" データＡ > ", false);
    writeFailureReport("x", {Step::Opening, Why::EndOfInput}, console);
    const std::string screen = captured.bytes();
    EXPECT_TRUE(screen.starts_with(terminal ? " データＡ > \nkorven: x"
                                            : " データＡ > korven: x"))
        << screen;
  }
}

// Console output that collects in a buffer (a transcript in a file) is
// written out before the report, so that the file shows what the user saw
// before it.
TEST(FailureReport, WritesOutConsoleOutputFirst) {
  const TempFolder folder;
  const std::string path = folder.pathOf("transcript");
  const int file = testing::createEmpty(path);
  ConsoleOutput console(file);
  console.takePiece("shown\n", true);
  EXPECT_EQ(testing::readFile(path), "") << "collected, not written yet";
  {
    CapturedStreams captured;
    writeFailureReport("x", {Step::Reading, Why::EndOfInput, 0, "stdin"},
                       console);
  }
  testing::closeDescriptor(file);
  EXPECT_EQ(testing::readFile(path), "shown\n");
}

}  // namespace
}  // namespace korven
