#include "run/run_driver.h"

#include "dataset/loader.h"
#include "dataset/tables.h"
#include "format/text.h"
#include "io/files.h"
#include "io/line_input.h"
#include "match/result_file.h"
#include "match/result_texts.h"
#include "report/run_end.h"
#include "run/answer.h"
#include "run/console_texts.h"

namespace korven {

namespace {

// All the storage of a run, fixed in size and static: nothing is allocated
// per row or per line. Zero-initialized, so that only what a run uses is
// ever touched.
struct RunState {
  NameBuffer answerA;  // the answer that names data file A
  NameBuffer answerB;  // the answer that names data file B
  LineBuffer lineBuf;  // each data line, later each label line
  DataFile dataFile;
  FileIdentity dataFileA;  // never to be overwritten by the result
  ResultFile resultFile;
  DataSets sets;
  CodePage932Room convertedTexts;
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

// Reads the answer to the prompt just shown into `answer` and returns the
// name it gives. An answer longer than NAME_WIDTH is refused: its first
// bytes could name another file.
std::string_view readName(NameBuffer& answer, std::string_view subject) {
  if (readConsoleLine(answer, subject) == ConsoleLine::TooLong) {
    showMessage(LongNameText);
    stopRun();
  }
  return nameInAnswer(answer);
}

// Returns A's name.
std::string_view loadA() {
  showMessage(PromptA);
  const std::string_view nameA = readName(run.answerA, SubjectNameA);
  openDataFile(run.dataFile, nameA, SubjectDataFileA);
  run.dataFileA = run.dataFile.identity();
  load(DataSetId::A);
  return nameA;
}

// Returns the position of the first dot in the file's own name within
// `nameB`, read here; stops the run when there is none.
int openB(std::string_view& nameB) {
  showMessage(PromptB);
  nameB = readName(run.answerB, SubjectNameB);
  openDataFile(run.dataFile, nameB, SubjectDataFileB);
  const int dot = dotPosition(nameB);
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
  const std::string_view nameA = loadA();
  std::string_view nameB;
  const int dot = openB(nameB);
  const ResultName resultName(nameB, dot);
  openResultFile(run.resultFile, resultName.view(), SubjectResultFile,
                 run.dataFileA);
  showMessage(ResultNameText, resultName.view());
  load(DataSetId::B);
  const ResultTexts texts = resultTextsFor(
      run.sets, nameA, nameB, resultName.view(), run.convertedTexts);
  writeResultFile(run.resultFile, texts, run.sets, run.lineBuf, showUnmatched);
  closeChannel(run.resultFile);
  showMessage(FinishedText);
  skipConsoleLine(SubjectFinalWait);
}

}  // namespace korven
