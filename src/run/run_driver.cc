#include "run/run_driver.h"

#include "dataset/loader.h"
#include "dataset/tables.h"
#include "match/result_file.h"
#include "run/console_texts.h"
#include "textio/files.h"
#include "textio/line_input.h"
#include "textio/run_end.h"
#include "textio/text.h"

namespace korven {

namespace {

// All the storage of a run, fixed in size and static: nothing is allocated
// per row or per line. Zero-initialized, so that only what a run uses is
// ever touched.
struct RunState {
  LineBuffer answer;   // the latest console answer
  LineBuffer nameA;    // A's name as entered
  LineBuffer nameB;    // B's name as entered
  LineBuffer lineBuf;  // each data line, later each label line
  DataFile dataFile;
  FileIdentity dataFileA;  // never to be overwritten by the result
  ResultFile resultFile;
  DataSets sets;
};

RunState run;

// Shows why the data set was refused and stops the run.
[[noreturn]] void refuse(DataSetId id, const LoadOutcome& outcome) {
  if (outcome.refusal == Refusal::TooManyLines) {
    showMessage(OverflowText, MAX_ROWS);
    stopRun();
  }
  const FormatValue values[] = {
      FormatValue::of(id == DataSetId::A ? DataSetLetterA : DataSetLetterB),
      FormatValue::of(outcome.line), FormatValue::of(outcome.field)};
  switch (outcome.refusal) {
    case Refusal::LongLine:
      showMessage(LongLineText, values);
      break;
    case Refusal::LongField:
      showMessage(LongFieldText, values);
      break;
    default:
      showMessage(TooManyFieldsText, values);
      break;
  }
  stopRun();
}

// Loads the data set from the data file open on its channel and shows its
// row count; a refused data set ends the run.
void load(DataSetId id) {
  const LoadOutcome outcome =
      loadDataSet(id, run.dataFile, run.sets, run.lineBuf);
  if (outcome.refusal != Refusal::None) refuse(id, outcome);
  if (id == DataSetId::A) {
    showMessage(CountAText, run.sets.nreadA);
  } else {
    showMessage(CountBText, run.sets.nreadB);
  }
}

// Reads the answer to the prompt just shown into run.answer. An answer
// longer than a line is refused: its first bytes could name another file.
void readName(std::string_view subject) {
  if (readConsoleLine(run.answer, subject) == ConsoleLine::TooLong) {
    showMessage(LongNameText);
    stopRun();
  }
}

void loadA() {
  showMessage(PromptA);
  readName(SubjectNameA);
  openDataFile(run.dataFile, viewOf(run.answer), SubjectDataFileA);
  run.dataFileA = run.dataFile.identity();
  load(DataSetId::A);
  run.nameA = run.answer;
}

// Returns the position of the first dot in B's name; stops the run when
// there is none.
int openB() {
  showMessage(PromptB);
  readName(SubjectNameB);
  run.nameB = run.answer;
  openDataFile(run.dataFile, viewOf(run.nameB), SubjectDataFileB);
  const int dot = dotPosition(run.nameB);
  if (dot == 0) {
    showMessage(NoDotText);
    skipConsoleLine(SubjectNoDotWait);
    endRun(EXIT_REFUSED);  // it has waited for Return already
  }
  return dot;
}

void showUnmatched(std::int32_t unmatchedCount) {
  showMessage(UnmatchedConsoleText, unmatchedCount);
}

}  // namespace

void runProgram() {
  showMessage(BannerText);
  showMessage(HelpText);
  loadA();
  const int dot = openB();
  const ResultName resultName(run.nameB, dot);
  openResultFile(run.resultFile, resultName.view(), SubjectResultFile,
                 run.dataFileA);
  showMessage(ResultNameText, resultName.view());
  load(DataSetId::B);
  writeResultFile(run.resultFile, {run.nameA, run.nameB, resultName.view()},
                  run.sets, run.lineBuf, showUnmatched);
  closeChannel(run.resultFile);
  showMessage(FinishedText);
  skipConsoleLine(SubjectFinalWait);
}

}  // namespace korven
