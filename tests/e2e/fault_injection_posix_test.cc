// The whole run ended by a signal at each of its system calls, as the
// fault probe (support/fault_probe.cc) raises it: the process ends by the
// signal and loses nothing (fault_scene.h says what that is).

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <tuple>

#include "e2e/fault_scene.h"
#include "support/program_runner.h"

namespace korven::testing {
namespace {

using SignalParam = std::tuple<Setting, int>;

class SignalledCall : public ::testing::TestWithParam<SignalParam> {};

// The signal at each call of the run: the process ends by it, and loses
// nothing; the name holds the old result, or the new one whole once the
// run had given it the name.
TEST_P(SignalledCall, EndsTheRunAndLosesNothing) {
  if (!canSendSignals()) GTEST_SKIP() << "no signals to send here";
  const auto& [setting, signal] = GetParam();
  const int count = static_cast<int>(callsOfARun(setting).size());
  ASSERT_GT(count, 10);
  for (int call = 1; call <= count; ++call) {
    SCOPED_TRACE("call " + std::to_string(call) + " of " +
                 std::to_string(count));
    Scene scene(setting);
    const RunResult run = scene.run(
        setting, {"--signal", std::to_string(call), std::to_string(signal)});
    EXPECT_EQ(run.signal, signal) << run.errors;
    expectNothingLost(scene, setting, true);
  }
}

std::string signalName(const ::testing::TestParamInfo<SignalParam>& info) {
  const std::map<int, std::string> names = {
      {SIGINT, "Int"}, {SIGTERM, "Term"}, {SIGQUIT, "Quit"}, {SIGHUP, "Hup"}};
  return nameOf(std::get<0>(info.param)) + names.at(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryCall, SignalledCall,
                         ::testing::Combine(::testing::ValuesIn(SETTINGS),
                                            ::testing::Values(SIGINT, SIGTERM,
                                                              SIGQUIT, SIGHUP)),
                         signalName);

}  // namespace
}  // namespace korven::testing
