// The matching step alone: B joined into A on tables filled in memory.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "benchmarks.h"
#include "match/matcher.h"

namespace korven::bench {

namespace {

void matchStep(benchmark::State& state, KeyPattern pattern) {
  const int rows = static_cast<int>(state.range(0));
  // 2 MB of tables: on the heap, not on the stack.
  const auto sets = std::make_unique<DataSets>();
  fillDataSets(*sets, pattern, rows);
  // Matching marks the B rows it takes; their keys are put back between
  // iterations, outside the timing.
  std::vector<Field> keysB;
  for (int row = 1; row <= rows; ++row) keysB.push_back(sets->no2.cell(row, 1));

  for (auto _ : state) {
    matchDataSets(*sets);
    benchmark::ClobberMemory();
    state.PauseTiming();
    for (int row = 1; row <= rows; ++row) {
      sets->no2.cell(row, 1) = keysB[static_cast<std::size_t>(row - 1)];
    }
    state.ResumeTiming();
  }

  matchDataSets(*sets);
  if (countUnmatched(*sets) != expectedUnmatched(pattern, rows)) {
    state.SkipWithError("unexpected number of unmatched B rows");
  }
  state.SetComplexityN(rows);
  state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

void registerMatchBenchmarks() {
  for (const KeyPattern pattern : ALL_PATTERNS) {
    const std::string name = "match/" + std::string(patternName(pattern));
    auto* family =
        benchmark::RegisterBenchmark(name.c_str(), matchStep, pattern);
    for (const int rows : SET_SIZES) family->Arg(rows);
    family->ArgName("rows")
        ->Unit(benchmark::kMicrosecond)
        ->Complexity(benchmark::oN);
  }
}

}  // namespace korven::bench
