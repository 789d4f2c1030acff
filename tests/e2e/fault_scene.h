// The fixture of the tests that fail the calls of a whole run, or end it by
// a signal at each call (fault_injection_test.cc,
// fault_injection_posix_test.cc), and what every such run must leave.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/expected_result.h"
#include "e2e/outcome_helpers.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven::testing {

// A and B with matched and unmatched rows; B has enough unmatched rows that
// its reading and the result's writing take more than one call each.
inline const Rows ROWS_A = {
    {"番号", "氏名"}, {"K1", "青木"}, {"K2", "井上"}, {"K3", "上田"}};
inline const Rows& rowsB() {
  static const Rows rows = [] {
    Rows made = {{"番号", "点"}, {"K1", "78"}, {"K9", "99"}, {"K3", "65"}};
    for (int row = 0; row < 1500; ++row) {
      made.push_back({"U" + std::to_string(row), std::string(40, 'u')});
    }
    return made;
  }();
  return rows;
}
inline const std::string DATA_A = joinLines(ROWS_A);
inline const std::string DATA_B = joinLines(rowsB());
inline const std::string OLD_RESULT = "an earlier result, to be kept whole\n";
inline constexpr const char* RESULT = "b.KORVEN.csv";

// How the run finds the folder: with an old result or without, and where it
// may make a file beside the old result or not (so that the old result is
// written in place).
struct Setting {
  bool oldResult;
  bool inPlace;
};

inline std::string nameOf(const Setting& setting) {
  return std::string(setting.oldResult ? "OldResult" : "NoOldResult") +
         (setting.inPlace ? "InPlace" : "");
}

inline const Setting SETTINGS[] = {{true, false}, {false, false}, {true, true}};

inline void PrintTo(const Setting& setting, std::ostream* os) {
  *os << nameOf(setting);
}

inline const std::string& newResult() {
  static const std::string result =
      expectedResult("a.csv", "b.csv", ROWS_A, rowsB(), RESULT).resultFile;
  return result;
}

// The files the runner itself keeps in the folder.
inline const std::set<std::string> RUNNER_FILES = {".stdin", ".stdout",
                                                   ".stderr"};

// A fresh folder with the fixture; `log` names the probe's log there.
struct Scene {
  explicit Scene(const Setting& setting) {
    folder.write("a.csv", DATA_A);
    folder.write("b.csv", DATA_B);
    if (setting.oldResult) folder.write(RESULT, OLD_RESULT);
  }
  RunResult run(const Setting& setting, std::vector<std::string> orders) {
    if (setting.inPlace) orders.emplace_back("--folder-takes-no-file");
    return runProgram(folder, {.input = answers("a.csv", "b.csv"),
                               .arguments = orders,
                               .program = Program::FaultProbe});
  }
  // The names in the folder but the runner's own and the log.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const std::string& name : namesBelow(folder.path())) {
      if (!RUNNER_FILES.contains(name) && name != ".calls") found.insert(name);
    }
    return found;
  }
  TempFolder folder;
};

// The kinds of the calls of an untroubled run, in order.
inline std::vector<std::string> callsOfARun(const Setting& setting) {
  Scene scene(setting);
  const RunResult run =
      scene.run(setting, {"--log", scene.folder.pathOf(".calls")});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(scene.folder.read(RESULT), newResult());
  std::vector<std::string> calls;
  const std::string log = scene.folder.read(".calls");
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    calls.push_back(log.substr(at, end - at));
    at = end + 1;
  }
  return calls;
}

inline int countOf(const std::vector<std::string>& calls,
                   std::string_view kind) {
  int count = 0;
  for (const std::string& call : calls) count += call == kind ? 1 : 0;
  return count;
}

// What every run leaves, whatever ended it: A and B as they were, and
// nothing but them and the result's name, which holds the old result (or
// nothing) or, where `newResultAllowed`, the complete new one.
inline void expectNothingLost(const Scene& scene, const Setting& setting,
                              bool newResultAllowed) {
  EXPECT_EQ(scene.folder.read("a.csv"), DATA_A);
  EXPECT_EQ(scene.folder.read("b.csv"), DATA_B);
  const bool hasResult = scene.folder.exists(RESULT);
  const std::string result = hasResult ? scene.folder.read(RESULT) : "";
  const bool isOld =
      setting.oldResult ? hasResult && result == OLD_RESULT : !hasResult;
  const bool isNew = hasResult && result == newResult();
  EXPECT_TRUE(isOld || (newResultAllowed && isNew))
      << (hasResult ? "the result's name holds:\n" + result
                    : std::string("no result"));
  std::set<std::string> expected = {"a.csv", "b.csv"};
  if (hasResult) expected.insert(RESULT);
  EXPECT_EQ(scene.names(), expected) << "a file of the run's own is left";
}

}  // namespace korven::testing
