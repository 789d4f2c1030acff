#include "run/run_driver.h"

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
  DataSets sets;
  DataFile dataFile;
  ResultFile resultFile;
};

RunState run;

void loadA() {
  showMessage(PromptA);
  readConsoleLine(run.answer, SubjectNameA);
  openDataFile(run.dataFile, viewOf(run.answer), SubjectDataFileA);
  loadDataSet(DataSetId::A, run.dataFile, run.sets, run.lineBuf, run.fields);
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
  writeHeaderBlock(file, run.nameA, run.nameB, run.sets.nreadA, run.sets.nreadB,
                   resultName);
  matchDataSets(run.sets);
  writeColumnLabelLine(file, run.sets, run.lineBuf);
  writeARows(file, run.sets, run.fields, run.row);
  const std::int32_t unmatchedCount = countUnmatched(run.sets);
  if (unmatchedCount > 0) {
    writeUnmatchedCount(file, unmatchedCount);
    showMessage(UnmatchedConsoleText, unmatchedCount);
    writeBLabelLine(file, run.sets, run.lineBuf);
    writeUnmatchedBRows(file, run.sets, run.fields, run.row);
  }
  closeChannel(file);
}

}  // namespace

void runProgram() {
  showMessage(BannerText);
  showMessage(HelpText);
  loadA();
  const int dot = openB();
  const ResultName resultName(run.nameB, dot);
  openResultFile(run.resultFile, resultName.view(), SubjectResultFile);
  showMessage(ResultNameText, resultName.view());
  loadDataSet(DataSetId::B, run.dataFile, run.sets, run.lineBuf, run.fields);
  writeResult(resultName.view());
  showMessage(FinishedText);
  skipConsoleLine(SubjectFinalWait);
}

}  // namespace korven
