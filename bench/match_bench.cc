// The matching step alone: B joined into A on tables filled in memory.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_data.h"
#include "benchmarks.h"
#include "match/matcher.h"

namespace korven::bench {

namespace {

void matchStep(benchmark::State& state, KeyPattern pattern) {
  const int rows = static_cast<int>(state.range(0));
  // Half a megabyte of tables: on the heap, not on the stack.
  const auto sets = std::make_unique<DataSets>();
  fillDataSets(*sets, pattern, rows);
  // Each step starts over: it forgets the partners of the one before.
  for (auto _ : state) {
    matchDataSets((*sets)[DataSetId::A], (*sets)[DataSetId::B]);
    benchmark::ClobberMemory();
  }

  matchDataSets((*sets)[DataSetId::A], (*sets)[DataSetId::B]);
  if (countUnmatched((*sets)[DataSetId::B]) !=
      expectedUnmatched(pattern, rows)) {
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
