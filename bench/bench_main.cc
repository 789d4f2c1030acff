// korven_bench: the matching step, and whole data-to-result passes on real
// files in a temporary folder that is removed at the end.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "benchmarks.h"

namespace {

// A new folder for the data and result files; a short name, because a run
// takes file names of at most 80 bytes.
std::string makeTemporaryFolder() {
  std::string pattern = "/tmp/korven-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot create a temporary folder under /tmp\n";
    std::exit(1);
  }
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string folder = makeTemporaryFolder();
  korven::bench::registerMatchBenchmarks();
  korven::bench::registerLoadMatchWriteBenchmarks(folder);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
