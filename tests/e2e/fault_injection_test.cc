// The whole run with each of its system calls failed in turn: the fault
// probe (support/fault_probe.cc) runs korven on a fixture with matched and
// unmatched rows, once to count the calls of each kind, then once for
// every call k of every kind, failing that call. Whatever fails, the run
// says so or is not affected, and no file is lost: data files A and B
// never change; the result's name holds the old result (or nothing) unless
// the run said that it was done, and then the complete new result; nothing
// of the run's own is left under any name. (The same with a signal at
// each call: fault_injection_posix_test.cc.)

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>

#include "e2e/fault_scene.h"
#include "e2e/outcome_helpers.h"
#include "support/call_kinds.h"
#include "support/expected_texts.h"

namespace korven::testing {
namespace {

using FaultParam = std::tuple<Setting, std::string_view>;

class FailedCall : public ::testing::TestWithParam<FaultParam> {};

// Every call of the kind fails in turn: the run reports a failure (exit
// status 2, with the report) or goes on unaffected (a call whose failure
// it may survive). A failure after the run said that it was done (at the
// final wait), or after the complete result took its name, is reported all
// the same; the complete result stays.
TEST_P(FailedCall, IsReportedOrSurvivedAndLosesNothing) {
  const auto& [setting, kind] = GetParam();
  const int count = countOf(callsOfARun(setting), kind);
  if (count == 0) GTEST_SKIP() << "the run makes no call of this kind";
  for (int call = 1; call <= count; ++call) {
    SCOPED_TRACE(std::string(kind) + " " + std::to_string(call) + " of " +
                 std::to_string(count));
    Scene scene(setting);
    const RunResult run =
        scene.run(setting, {"--fail", std::string(kind), std::to_string(call)});
    const bool saidDone = contains(run.output, finishedText());
    // A failure once the complete result is under its name: the folder's
    // flush, or in place anything after the one write over the old file.
    const bool afterTheName =
        kind == "syncfolder" ||
        (setting.inPlace &&
         (kind == "truncate" || kind == "sync" || kind == "close"));
    if (run.exitStatus == 0) {
      EXPECT_EQ(scene.folder.read(RESULT), newResult()) << "not affected";
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_EQ(run.exitStatus, 2) << run.output;
      EXPECT_TRUE(contains(run.errors, "korven: error: ")) << run.errors;
    }
    expectNothingLost(scene, setting,
                      run.exitStatus == 0 || saidDone || afterTheName);
  }
}

std::string faultName(const ::testing::TestParamInfo<FaultParam>& info) {
  std::string kind(std::get<1>(info.param));
  kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
  return nameOf(std::get<0>(info.param)) + kind;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FailedCall,
                         ::testing::Combine(::testing::ValuesIn(SETTINGS),
                                            ::testing::ValuesIn(CALL_KINDS)),
                         faultName);

}  // namespace
}  // namespace korven::testing
