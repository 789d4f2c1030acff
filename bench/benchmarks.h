// The benchmark families, registered by bench_main.cc.
#pragma once

#include <string>

namespace korven::bench {

// The matching step on tables filled in memory.
void registerMatchBenchmarks();

// Loading A and B from data files in `folder`, matching, and writing the
// result file there. Writes the data files first.
void registerLoadMatchWriteBenchmarks(const std::string& folder);

}  // namespace korven::bench
