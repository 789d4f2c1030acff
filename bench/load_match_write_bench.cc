// A data-to-result pass: both data files loaded from disk, matched, and the
// whole result file written, as a run does between its prompts.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_data.h"
#include "benchmarks.h"
#include "dataset/loader.h"
#include "io/files.h"
#include "io/result_channel.h"
#include "match/matcher.h"
#include "match/result_file.h"

namespace korven::bench {

namespace {

// The bytes a result file is written through.
using ResultRoom = std::array<char, ResultBuffer::CAPACITY>;

// The working storage of a run, static like the program's own.
struct PassState {
  LineBuffer lineBuf;
  DataSets sets;
  DataFile dataFile;
  ResultRoom resultFileRoom;
  ResultFile resultFile{resultFileRoom};
};

PassState pass;

struct PassFiles {
  std::string dataA;
  std::string dataB;
  std::string result;
  std::int64_t dataBytes = 0;
};

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file.flush());
}

// The order of the run driver, from opening A to publishing the result,
// through the same calls; the console messages are left out.
void loadMatchWrite(const PassFiles& files) {
  DataSet& a = pass.sets[DataSetId::A];
  DataSet& b = pass.sets[DataSetId::B];
  if (openDataFile(pass.dataFile, files.dataA)) std::abort();
  if (loadDataSet(pass.dataFile, a, pass.lineBuf).refusal != Refusal::None) {
    std::abort();
  }
  if (openDataFile(pass.dataFile, files.dataB) ||
      openResultFile(pass.resultFile, files.result,
                     {.openData = &pass.dataFile})) {
    std::abort();
  }
  if (loadDataSet(pass.dataFile, b, pass.lineBuf).refusal != Refusal::None) {
    std::abort();
  }
  matchDataSets(a, b);
  const ResultTexts texts{
      .nameA = files.dataA, .nameB = files.dataB, .resultName = files.result};
  if (writeMatchedPart(pass.resultFile, texts, a, b, pass.lineBuf) > 0) {
    writeUnmatchedPart(pass.resultFile, a, b, pass.lineBuf);
  }
  if (publishResult(pass.resultFile)) std::abort();
}

// The files of one key pattern, one set of them per size in SET_SIZES.
using PatternFiles = std::array<PassFiles, SET_SIZES.size()>;

const PassFiles& filesFor(const PatternFiles& files, int rows) {
  std::size_t at = 0;
  while (SET_SIZES[at] != rows) ++at;
  return files[at];
}

// Each pass after the first replaces the result file of the one before, as
// a repeated run does.
void loadMatchWriteStep(benchmark::State& state, KeyPattern pattern,
                        const PatternFiles& patternFiles) {
  const int rows = static_cast<int>(state.range(0));
  const PassFiles& files = filesFor(patternFiles, rows);
  for (auto _ : state) {
    loadMatchWrite(files);
    benchmark::ClobberMemory();
  }
  if (pass.sets[DataSetId::A].rows != rows ||
      pass.sets[DataSetId::B].rows != rows ||
      countUnmatched(pass.sets[DataSetId::B]) !=
          expectedUnmatched(pattern, rows)) {
    state.SkipWithError("the data sets were not loaded and matched as made");
  }
  state.SetComplexityN(rows);
  state.SetItemsProcessed(state.iterations() * 2 * rows);
  state.SetBytesProcessed(state.iterations() * files.dataBytes);
}

// Writes the two data files of one pattern and size.
PassFiles makeFiles(const std::string& folder, KeyPattern pattern, int rows) {
  const std::string stem =
      std::string(patternName(pattern)) + "-" + std::to_string(rows);
  PassFiles files{folder + "/a-" + stem + ".csv",
                  folder + "/b-" + stem + ".csv",
                  folder + "/b-" + stem + ".KORVEN.csv"};
  if (files.result.size() > LINE_WIDTH) {
    std::cerr << "temporary folder name too long: " << folder << '\n';
    std::exit(1);
  }
  const std::string textA = dataFileText(DataSetId::A, pattern, rows);
  const std::string textB = dataFileText(DataSetId::B, pattern, rows);
  if (!writeFile(files.dataA, textA) || !writeFile(files.dataB, textB)) {
    std::cerr << "cannot write data files in " << folder << '\n';
    std::exit(1);
  }
  files.dataBytes = static_cast<std::int64_t>(textA.size() + textB.size());
  return files;
}

}  // namespace

void registerLoadMatchWriteBenchmarks(const std::string& folder) {
  for (const KeyPattern pattern : ALL_PATTERNS) {
    PatternFiles files;
    for (std::size_t at = 0; at < SET_SIZES.size(); ++at) {
      files[at] = makeFiles(folder, pattern, SET_SIZES[at]);
    }
    const std::string name =
        "load-match-write/" + std::string(patternName(pattern));
    auto* family = benchmark::RegisterBenchmark(
        name.c_str(), loadMatchWriteStep, pattern, files);
    for (const int rows : SET_SIZES) family->Arg(rows);
    family->ArgName("rows")
        ->Unit(benchmark::kMicrosecond)
        ->Complexity(benchmark::oN);
  }
}

}  // namespace korven::bench
