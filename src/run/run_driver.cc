#include "run/run_driver.h"

#include <sys/mman.h>

#include <cstddef>

#include "dataset/fields.h"
#include "dataset/loader.h"
#include "dataset/tables.h"
#include "match/assembler.h"
#include "match/matcher.h"
#include "match/result_file.h"
#include "run/console_texts.h"
#include "textio/files.h"
#include "textio/line_input.h"
#include "textio/run_end.h"
#include "textio/text.h"

namespace korven {

namespace {

// All the storage of a run, fixed in size and static: nothing is allocated
// per row or per line.
struct RunState {
  LineBuffer answer;   // the latest console answer
  LineBuffer nameA;    // A's name as entered
  LineBuffer nameB;    // B's name as entered
  LineBuffer lineBuf;  // each data line, later each label line
  FieldList fields;    // the fields of the current line or output row
  RowBuffer row;       // each assembled output row
  DataFile dataFile;
  ResultFile resultFile;
};

RunState run;

// The tables take 2,040,000 bytes. Kept alone in a block of the size and
// alignment of a huge page, they can be backed by one page instead of five
// hundred small ones, where the system allows it: touching fresh memory is a
// large part of a run's time. Zero-initialized, so nothing touches the block
// before the advice is given.
constexpr std::size_t HUGE_PAGE = std::size_t{1} << 21;
struct alignas(HUGE_PAGE) TableBlock {
  DataSets sets;
};
static_assert(sizeof(TableBlock) == HUGE_PAGE);
constinit TableBlock tables;

void adviseHugePage() {
#if defined(MADV_HUGEPAGE)
  // Only advice: without huge pages the tables work the same.
  (void)madvise(&tables, sizeof tables, MADV_HUGEPAGE);
#endif
}

void loadA() {
  showMessage(PromptA);
  readConsoleLine(run.answer, SubjectNameA);
  openDataFile(run.dataFile, viewOf(run.answer), SubjectDataFileA);
  loadDataSet(DataSetId::A, run.dataFile, tables.sets, run.lineBuf, run.fields);
  run.nameA = run.answer;
}

// Returns the position of the first dot in B's name; stops the run when
// there is none.
int openB() {
  showMessage(PromptB);
  readConsoleLine(run.answer, SubjectNameB);
  run.nameB = run.answer;
  openDataFile(run.dataFile, viewOf(run.nameB), SubjectDataFileB);
  const int dot = dotPosition(run.nameB);
  if (dot == 0) {
    showMessage(NoDotText);
    skipConsoleLine(SubjectNoDotWait);
    stopRun();
  }
  return dot;
}

void writeResult(std::string_view resultName) {
  ResultFile& file = run.resultFile;
  writeHeaderBlock(file, run.nameA, run.nameB, tables.sets.nreadA,
                   tables.sets.nreadB, resultName);
  matchDataSets(tables.sets);
  writeColumnLabelLine(file, tables.sets, run.lineBuf);
  writeARows(file, tables.sets, run.fields, run.row);
  const std::int32_t unmatchedCount = countUnmatched(tables.sets);
  if (unmatchedCount > 0) {
    writeUnmatchedCount(file, unmatchedCount);
    showMessage(UnmatchedConsoleText, unmatchedCount);
    writeBLabelLine(file, tables.sets, run.lineBuf);
    writeUnmatchedBRows(file, tables.sets, run.fields, run.row);
  }
  closeChannel(file);
}

}  // namespace

void runProgram() {
  adviseHugePage();
  showMessage(BannerText);
  showMessage(HelpText);
  loadA();
  const int dot = openB();
  const ResultName resultName(run.nameB, dot);
  openResultFile(run.resultFile, resultName.view(), SubjectResultFile);
  showMessage(ResultNameText, resultName.view());
  loadDataSet(DataSetId::B, run.dataFile, tables.sets, run.lineBuf, run.fields);
  writeResult(resultName.view());
  showMessage(FinishedText);
  skipConsoleLine(SubjectFinalWait);
}

}  // namespace korven
