#include "report/run_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "io/line_input.h"
#include "report/report_texts.h"
#include "support/failure_report.h"
#include "support/fake_system_calls.h"

namespace korven {
namespace {

using testing::literally;
using testing::ScopedFakeSystemCalls;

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

const std::string WAIT_LINE = "\n" + std::string(PressReturnToCloseText);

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
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::write(input[1], "\n", 1), 1);
  ::close(input[1]);
  const std::string report =
      c.failure ? "korven: subjectを開けませんでした\nkorven: error: message\n"
                  "\nError termination\\. Backtrace:\n(.|\n)*"
                : "";
  EXPECT_EXIT(
      {
        // Console output goes where the death test looks.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        useConsoleInput(input[0]);
        ScopedFakeSystemCalls fake;
        fake.calls.onConsoleClosesAtExit = [&] { return c.windowCloses; };
        fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
          if (fd == input[0]) {
            (void)::write(STDERR_FILENO, READ_MARK.data(), READ_MARK.size());
          }
          return std::nullopt;
        };
        if (c.failure) {
          failRun("message", {"subject", FailedOpening});
        } else {
          stopRun();
        }
      },
      ::testing::ExitedWithCode(c.exitStatus),
      "^" + report + literally(c.shown) + "$");
  ::close(input[0]);
  useConsoleInput(STDIN_FILENO);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunEndBeforeTheWindowCloses,
                         ::testing::ValuesIn(CLOSING_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korven
