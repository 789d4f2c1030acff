#include "run/run_end.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "dataset/limits.h"
#include "io/files.h"
#include "io/line_input.h"
#include "io/result_channel.h"
#include "support/expected_texts.h"
#include "support/failure_report.h"
#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven {
namespace {

// The bytes a result file is written through.
using ResultRoom = std::array<char, ResultBuffer::CAPACITY>;

using testing::containsPattern;
using testing::DeathTestFolder;
using testing::literally;
using testing::ScopedFakeSystemCalls;
using testing::systemText;

// What the test's fake writes to standard error when the run reads console
// input, so that a death test sees the wait.
constexpr std::string_view READ_MARK = "<console read>";

struct ClosingCase {
  const char* name;
  bool windowCloses;
  bool failure;  // a failure report, else a refusal
  int exitStatus;
  std::string shown;  // console output and the reads, in order
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

const std::string WAIT_LINE = testing::pressReturnToCloseText();

const ClosingCase CLOSING_CASES[] = {
    {"RefusalInAWindowOfItsOwn", true, false, 1,
     WAIT_LINE + std::string(READ_MARK)},
    {"FailureInAWindowOfItsOwn", true, true, 2,
     WAIT_LINE + std::string(READ_MARK)},
    {"RefusalOnAConsoleThatStays", false, false, 1, ""},
    {"FailureOnAConsoleThatStays", false, true, 2, ""},
};

class RunEndBeforeTheWindowCloses
    : public ::testing::TestWithParam<ClosingCase> {};

// A console window of the program's own closes as the process ends, so a
// run that stops with a message asks for Return and waits before it ends;
// on a console that stays nothing more is shown or read. The status stays.
TEST_P(RunEndBeforeTheWindowCloses, WaitsOnlyWhenTheWindowCloses) {
  const ClosingCase& c = GetParam();
  testing::OpenPipe input;
  ASSERT_TRUE(input.isOpen());
  ASSERT_TRUE(input.write("\n"));
  input.closeWriter();
  const std::string report =
      c.failure ? "korven: subjectを開けませんでした\nkorven: error: " +
                      literally(systemText(EIO)) +
                      "\n\nError termination\\. Backtrace:\n(.|\n)*"
                : "";
  EXPECT_EXIT(
      {
        // Console output goes where the death test looks.
        testing::redirectStream(STANDARD_OUTPUT, STANDARD_ERROR);
        ConsoleInput console(input.readEnd(), NAME_WIDTH);
        DataFile data;
        ResultRoom resultRoom;
        ResultFile result{resultRoom};
        ScopedFakeSystemCalls fake;
        fake.calls.onConsoleClosesAtExit = [&] { return c.windowCloses; };
        fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
          if (fd == input.readEnd()) {
            (void)testing::writeDescriptor(STANDARD_ERROR, READ_MARK.data(),
                                           READ_MARK.size());
          }
          return std::nullopt;
        };
        const Ending ending =
            c.failure ? reportFailure("subject", {Failure::Step::Opening,
                                                  Failure::Why::System, EIO,
                                                  "file", false})
                      : REFUSED;
        endRun(ending, {data, result, console});
      },
      ::testing::ExitedWithCode(c.exitStatus),
      containsPattern("^" + report + literally(c.shown) + "$"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunEndBeforeTheWindowCloses,
                         ::testing::ValuesIn(CLOSING_CASES),
                         [](const auto& info) { return info.param.name; });

struct EndCase {
  const char* name;
  Ending (*end)();
  int status;
  std::string errors;  // pattern for standard error
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase END_CASES[] = {
    {"Refusal", [] { return REFUSED; }, 1, "^$"},
    {"NormalEnd", [] { return NORMAL_END; }, 0, "^$"},
    {"Failure",
     [] {
       return reportFailure("data file B", {Failure::Step::Reading,
                                            Failure::Why::System, EIO, "b"});
     },
     2,
     "^korven: data file Bを読めませんでした（ファイル 'b'）\nkorven: error: " +
         literally(systemText(EIO)) + "\n"},
};

class RunEndClosing : public ::testing::TestWithParam<EndCase> {};

// Every way out of the process closes a result that was not published,
// with the data file still open beside it: the old result stays as it
// was, and nothing of the run's own is left in the folder.
TEST_P(RunEndClosing, LeavesAnUnpublishedResultAsTheNameHadIt) {
  const EndCase& c = GetParam();
  const DeathTestFolder folder;
  folder.write("b.csv", "k,v\n");
  folder.write("out.csv", std::string(1000, 'o'));
  EXPECT_EXIT(
      {
        ConsoleInput console(STANDARD_INPUT, NAME_WIDTH);
        DataFile data;
        ResultRoom resultRoom;
        ResultFile result{resultRoom};
        if (openDataFile(data, folder.pathOf("b.csv")) ||
            openResultFile(result, folder.pathOf("out.csv"))) {
          std::_Exit(3);
        }
        result.takePiece("first\n", true);
        result.takePiece("second\n", true);
        result.takePiece("third\n", true);
        endRun(c.end(), {data, result, console});
      },
      ::testing::ExitedWithCode(c.status), containsPattern(c.errors));
  EXPECT_EQ(folder.read("out.csv"), std::string(1000, 'o'));
  EXPECT_EQ(folder.read("b.csv"), "k,v\n");
  EXPECT_EQ(testing::namesBelow(folder.pathOf("")),
            (std::set<std::string>{"b.csv", "out.csv"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunEndClosing, ::testing::ValuesIn(END_CASES),
                         [](const auto& info) { return info.param.name; });

// Closing a result that was not published cannot fail the run: nothing of
// it is kept, so a close the system refuses changes neither the status nor
// the report.
TEST(RunEnd, ARefusedCloseOfAnUnpublishedResultChangesNothing) {
  for (const bool failedBefore : {false, true}) {
    SCOPED_TRACE(failedBefore ? "after a failure report" : "after a refusal");
    const DeathTestFolder folder;
    EXPECT_EXIT(
        {
          ConsoleInput console(STANDARD_INPUT, NAME_WIDTH);
          DataFile data;
          ResultRoom resultRoom;
          ResultFile result{resultRoom};
          if (openResultFile(result, folder.pathOf("out.csv"))) std::_Exit(3);
          result.takePiece("first\n", true);
          ScopedFakeSystemCalls fake;
          fake.calls.onClose = [](int fd) -> std::optional<int> {
            if (fd <= STANDARD_ERROR) return std::nullopt;
            errno = EIO;
            return -1;
          };
          const Ending ending =
              failedBefore
                  ? reportFailure("x", {Failure::Step::Reading,
                                        Failure::Why::EndOfInput, 0, "stdin"})
                  : REFUSED;
          endRun(ending, {data, result, console});
        },
        ::testing::ExitedWithCode(failedBefore ? 2 : 1),
        containsPattern(
            failedBefore
                ? "^korven: xを読めませんでした（ファイル 'stdin'）\nkorven: "
                  "error: End of file\n\nError termination\\. "
                  "Backtrace:\n(#[^\n]*\n|\\(no stack frames[^\n]*\n)*$"
                : "^$"));
    EXPECT_FALSE(std::filesystem::exists(folder.pathOf("out.csv")));
  }
}

}  // namespace
}  // namespace korven
