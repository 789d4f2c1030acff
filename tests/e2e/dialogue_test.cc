// The opening of the dialogue and the fatal-signal report, end to end.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "support/expected_texts.h"
#include "support/program_runner.h"
#include "support/stack_frames.h"
#include "support/system_features.h"

namespace korven::testing {
namespace {

std::vector<std::size_t> lineLengths(const std::string& text) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos;
       at = text.find('\n', start)) {
    lengths.push_back(at - start);
    start = at + 1;
  }
  lengths.push_back(text.size() - start);  // the open line
  return lengths;
}

class OpeningTexts : public ::testing::TestWithParam<Channel> {};

// With console input at its end at once, the program shows the banner, the
// help text and the first prompt, and then reports the end of input.
TEST_P(OpeningTexts, AreExactOnEveryKindOfOutput) {
  TempFolder folder;
  const RunResult run =
      runProgram(folder, {.input = "", .outputKind = GetParam()});
  EXPECT_EQ(run.output, openingTexts());
  const std::vector<std::size_t> expected = {
      0, 53, 63, 53, 10, 0, 73, 0, 29, 28, 33, 39, 16, 0, 28, 30, 25, 0, 16};
  EXPECT_EQ(lineLengths(run.output), expected);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.errors.find("End of file"), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Output, OpeningTexts,
                         ::testing::Values(Channel::RegularFile, Channel::Pipe),
                         [](const auto& info) {
                           return info.param == Channel::Pipe ? "Pipe"
                                                              : "RegularFile";
                         });

TEST(Dialogue, ArgumentsChangeNothing) {
  TempFolder folder;
  const RunResult run =
      runProgram(folder, {.input = "", .arguments = {"--help", "-v", "a.csv"}});
  EXPECT_EQ(run.output, openingTexts());
  EXPECT_EQ(run.exitStatus, 2);
}

// On a pipe the prompt reaches the reader while the program still waits for
// the answer.
TEST(Dialogue, PromptIsVisibleBeforeTheAnswer) {
  TempFolder folder;
  folder.write("a.csv", "K1,x\n");
  RunningProgram program(folder);
  ASSERT_TRUE(program.readUntil(openingTexts())) << program.output();
  program.type("a.csv\n");
  ASSERT_TRUE(program.readUntil(countAText(1) + promptB())) << program.output();
  const RunResult run = program.wait();
  EXPECT_EQ(run.output, openingTexts() + countAText(1) + promptB());
  EXPECT_EQ(run.exitStatus, 2);
}

struct CaughtSignal {
  int number;
  const char* line;
};

class FatalSignalReport : public ::testing::TestWithParam<CaughtSignal> {};

constexpr const char* NO_SIGNALS =
    "Windows cannot send a signal to another process";

TEST_P(FatalSignalReport, IsWrittenAndTheSignalEndsTheProcess) {
  if (!canSendSignals()) GTEST_SKIP() << NO_SIGNALS;
  TempFolder folder;
  RunningProgram program(folder);
  ASSERT_TRUE(program.readUntil(promptA()));
  // Sent while the program waits in its read of the answer, not as it
  // enters the read: from the first instruction of a function the unwinder
  // of some processors finds no caller (s390x under qemu-user, about one
  // run in fifty).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  program.sendSignal(GetParam().number);
  const RunResult run = program.wait();
  EXPECT_EQ(run.signal, GetParam().number);
  const std::string errors = withoutEmulatorSignalLine(run.errors);
  const std::string head = std::string("\nProgram received signal ") +
                           GetParam().line + ".\n\nBacktrace for this error:\n";
  ASSERT_EQ(errors.substr(0, head.size()), head) << errors;
  EXPECT_EQ(errors.back(), '\n');
  const std::string frames = errors.substr(head.size());
  if (!HAS_STACK_FRAMES) {
    EXPECT_EQ(frames, NO_STACK_FRAMES_LINE);
    return;
  }
  // Frame lines follow, and they reach beyond the handler and the system's
  // return from it into the code the signal interrupted, down to main.
  const auto frameLines = std::count(frames.begin(), frames.end(), '#');
  EXPECT_GE(frameLines, 5) << frames;
  EXPECT_EQ(frameLines, std::count(frames.begin(), frames.end(), '\n'))
      << "one line each, nothing else: " << frames;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignalReport,
    ::testing::Values(
        CaughtSignal{SIGSEGV,
                     "SIGSEGV: Segmentation fault - invalid memory reference"},
        CaughtSignal{SIGABRT, "SIGABRT: Process abort signal"},
        CaughtSignal{SIGFPE,
                     "SIGFPE: Floating-point exception - erroneous arithmetic "
                     "operation"}),
    [](const auto& info) { return std::to_string(info.param.number); });

// A real fault in a program with the report installed, on every system
// whose processor traps it.
struct Fault {
  const char* argument;  // for the fatal probe
  int signal;
  const char* line;
};

class FatalFault : public ::testing::TestWithParam<Fault> {};

// Why the fault cannot be tested here, or nothing: not every processor
// traps every fault. An integer division by zero gives a number on AArch64
// and POWER, and the trap instruction raises SIGTRAP there, SIGILL
// elsewhere; the probe run without the report shows what this one does.
// (Windows runs on x86 and x64 here, which trap each.)
std::string untrappedHere(const Fault& fault) {
  if (!unhandledFaultsEndTheProgram()) return {};
  TempFolder folder;
  const RunResult run =
      runProgram(folder, {.arguments = {fault.argument, "unreported"},
                          .program = Program::FatalProbe});
  if (endedAsBySignal(run, fault.signal)) return {};
  const std::string_view line = fault.line;
  return "the fault '" + std::string(fault.argument) + "' raises no " +
         std::string(line.substr(0, line.find(':'))) +
         " on this processor: without the report the probe " +
         (run.signal != 0
              ? "was ended by signal " + std::to_string(run.signal)
              : "exited with status " + std::to_string(run.exitStatus));
}

TEST_P(FatalFault, IsReportedAndEndsTheProcessAsItsSignalWould) {
  const std::string untrapped = untrappedHere(GetParam());
  if (!untrapped.empty()) GTEST_SKIP() << untrapped;
  TempFolder folder;
  const RunResult run = runProgram(folder, {.arguments = {GetParam().argument},
                                            .program = Program::FatalProbe});
  EXPECT_TRUE(endedAsBySignal(run, GetParam().signal))
      << "exit status " << run.exitStatus << ", signal " << run.signal;
  const std::string errors = withoutEmulatorSignalLine(run.errors);
  const std::string head = std::string("\nProgram received signal ") +
                           GetParam().line + ".\n\nBacktrace for this error:\n";
  ASSERT_EQ(errors.substr(0, head.size()), head) << errors;
  EXPECT_TRUE(errors.substr(head.size()).starts_with(backtraceStart()))
      << errors;
  EXPECT_EQ(errors.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FatalFault,
    ::testing::Values(
        Fault{"access", SIGSEGV,
              "SIGSEGV: Segmentation fault - invalid memory reference"},
        Fault{"stack", SIGSEGV,
              "SIGSEGV: Segmentation fault - invalid memory reference"},
        Fault{"divide", SIGFPE,
              "SIGFPE: Floating-point exception - erroneous arithmetic "
              "operation"},
        Fault{"illegal", SIGILL, "SIGILL: Illegal instruction"},
        Fault{"abort", SIGABRT, "SIGABRT: Process abort signal"}),
    [](const auto& info) { return std::string(info.param.argument); });

class UncaughtSignal : public ::testing::TestWithParam<int> {};

TEST_P(UncaughtSignal, KeepsItsDefaultAction) {
  if (!canSendSignals()) GTEST_SKIP() << NO_SIGNALS;
  TempFolder folder;
  RunningProgram program(folder);
  ASSERT_TRUE(program.readUntil(promptA()));
  program.sendSignal(GetParam());
  const RunResult run = program.wait();
  EXPECT_EQ(run.signal, GetParam());
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, UncaughtSignal,
                         ::testing::Values(SIGINT, SIGTERM));

}  // namespace
}  // namespace korven::testing
