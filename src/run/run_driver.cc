#include "run/run_driver.h"

#include "dataset/data_set.h"
#include "dataset/loader.h"
#include "format/text.h"
#include "io/files.h"
#include "io/line_input.h"
#include "match/matcher.h"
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

// What the run shows and names for each data set.
struct SetTexts {
  std::string_view letter;  // in the messages that refuse a data line
  const Message& count;
};

const SetTexts& textsOf(DataSetId id) {
  static const SetTexts TEXTS[] = {{DataSetLetterA, CountAText},
                                   {DataSetLetterB, CountBText}};
  return TEXTS[static_cast<std::size_t>(id)];
}

// Shows why the data set was refused and stops the run.
[[noreturn]] void refuse(DataSetId id, const LoadOutcome& outcome) {
  if (outcome.refusal == Refusal::TooManyLines) {
    showMessage(OverflowText, TABLE_ROWS);
    stopRun();
  }
  const FormatValue values[] = {FormatValue::of(textsOf(id).letter),
                                FormatValue::of(outcome.line),
                                FormatValue::of(outcome.field)};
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
  DataSet& set = run.sets[id];
  const LoadOutcome outcome = loadDataSet(run.dataFile, set, run.lineBuf);
  if (outcome.refusal != Refusal::None) refuse(id, outcome);
  showMessage(textsOf(id).count, set.rows);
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
  DataSet& a = run.sets[DataSetId::A];
  DataSet& b = run.sets[DataSetId::B];
  matchDataSets(a, b);
  const ResultTexts texts =
      resultTextsFor(a, b, nameA, nameB, resultName.view(), run.convertedTexts);
  const std::int32_t unmatchedCount =
      writeMatchedPart(run.resultFile, texts, a, b, run.lineBuf);
  if (unmatchedCount > 0) {
    showMessage(UnmatchedConsoleText, unmatchedCount);
    writeUnmatchedPart(run.resultFile, a, b, run.lineBuf);
  }
  closeChannel(run.resultFile);
  showMessage(FinishedText);
  skipConsoleLine(SubjectFinalWait);
}

}  // namespace korven
