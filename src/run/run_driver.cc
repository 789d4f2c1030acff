#include "run/run_driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "dataset/data_set.h"
#include "dataset/limits.h"
#include "dataset/loader.h"
#include "encoding/key_forms.h"
#include "io/files.h"
#include "io/line_input.h"
#include "io/result_channel.h"
#include "match/earlier_result.h"
#include "match/matcher.h"
#include "match/near_misses.h"
#include "match/result_file.h"
#include "match/result_texts.h"
#include "platform/system_calls.h"
#include "run/answer.h"
#include "run/console_texts.h"
#include "run/run_end.h"

namespace korven {

namespace {

// All the storage of a run, fixed in size and static: nothing is allocated
// per row or per line. Zero-initialized, so that only what a run uses is
// ever touched.
struct RunState {
  NameBuffer answerA;  // the answer that names data file A
  NameBuffer answerB;  // the answer that names data file B
  LineBuffer lineBuf;  // each data line, later each label line
  // A wait takes at most the room of one answer.
  ConsoleInput console{STANDARD_INPUT, NAME_WIDTH};
  DataFile dataFile;
  FileIdentity dataFileA;  // never to be overwritten by the result
  // The result is written through the data file's read room: its rows are
  // put only once both data sets are loaded and their file is closed.
  ResultFile resultFile{dataFile.reader().room()};
  DataSets sets;
  CodePage932Room convertedTexts;
  // The names of the data files when the run is given them instead of
  // asking for them at the prompts; null when it asks.
  const GivenNames* given = nullptr;
};

RunState run;

// What the run shows and names for each data set.
struct SetTexts {
  const Message& prompt;
  std::string_view nameSubject;  // the answer that names the file
  std::string_view fileSubject;
  const Message& count;
  std::string_view letter;  // in the messages that refuse a data line
};

const SetTexts& textsOf(DataSetId id) {
  static const SetTexts TEXTS[] = {
      {PromptA, SubjectNameA, SubjectDataFileA, CountAText, DataSetLetterA},
      {PromptB, SubjectNameB, SubjectDataFileB, CountBText, DataSetLetterB},
  };
  return TEXTS[static_cast<std::size_t>(id)];
}

// Where the run stops, when it does: the ending it comes to.
using Stop = std::optional<Ending>;

// Shows why the data set was refused.
Stop refuse(DataSetId id, const LoadOutcome& outcome) {
  if (outcome.refusal == Refusal::TooManyLines) {
    showMessage(OverflowText, TABLE_ROWS);
    return REFUSED;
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
    case Refusal::NotCsv:
      showMessage(NotCsvText, values);
      break;
    default:
      showMessage(TooManyFieldsText, values);
      break;
  }
  return REFUSED;
}

// Loads the data set from the data file open on its channel and shows its
// row count.
Stop load(DataSetId id) {
  DataSet& set = run.sets[id];
  const LoadOutcome outcome = loadDataSet(run.dataFile, set, run.lineBuf);
  if (outcome.failure)
    return reportFailure(textsOf(id).fileSubject, *outcome.failure);
  if (outcome.refusal != Refusal::None) return refuse(id, outcome);
  showMessage(textsOf(id).count, set.rows);
  return std::nullopt;
}

// Shows the prompt for data set `id`, reads its answer into `answer` and
// sets `name` to the name it gives. An answer longer than NAME_WIDTH is
// refused: its first bytes could name another file. A run given the names
// takes the given one, as it is, without a prompt; within the same bound,
// which the room of every name in the run keeps to.
Stop readName(DataSetId id, NameBuffer& answer, std::string_view& name) {
  if (run.given != nullptr) {
    name = id == DataSetId::A ? run.given->a : run.given->b;
    if (name.size() <= answer.size()) return std::nullopt;
    showMessage(LongNameText);
    return REFUSED;
  }
  showMessage(textsOf(id).prompt);
  const ConsoleRead read = run.console.readLine(answer);
  if (read.status == ConsoleRead::Status::Failed) {
    return reportFailure(textsOf(id).nameSubject, read.failure);
  }
  if (read.status == ConsoleRead::Status::TooLong) {
    showMessage(LongNameText);
    return REFUSED;
  }
  name = nameInAnswer(answer);
  return std::nullopt;
}

Stop openData(DataSetId id, std::string_view name) {
  if (const auto failure = openDataFile(run.dataFile, name)) {
    return reportFailure(textsOf(id).fileSubject, *failure);
  }
  return std::nullopt;
}

Stop loadA(std::string_view& nameA) {
  if (const Stop stop = readName(DataSetId::A, run.answerA, nameA)) {
    return stop;
  }
  if (const Stop stop = openData(DataSetId::A, nameA)) return stop;
  run.dataFileA = run.dataFile.identity();
  return load(DataSetId::A);
}

// Opens data file B, refuses it at once when it is no CSV text, and sets
// `dot` to the position of the first dot in the file's own name within
// `nameB`; stops the run when there is none.
Stop openB(std::string_view& nameB, int& dot) {
  if (const Stop stop = readName(DataSetId::B, run.answerB, nameB)) {
    return stop;
  }
  if (const Stop stop = openData(DataSetId::B, nameB)) return stop;
  const LoadOutcome judged = judgeDataFileStart(run.dataFile);
  if (judged.failure) return reportFailure(SubjectDataFileB, *judged.failure);
  if (judged.refusal != Refusal::None) return refuse(DataSetId::B, judged);
  dot = dotPosition(nameB);
  if (dot != 0) return std::nullopt;
  showMessage(NoDotText);
  if (run.given != nullptr) return REFUSED;  // nobody to wait for
  if (const auto failure = run.console.skipLine()) {
    return reportFailure(SubjectNoDotWait, *failure);
  }
  return Ending{EXIT_REFUSED, false};  // it has waited for Return already
}

// Tells, after B's count, that the sets are in Shift_JIS and UTF-8, whose
// Japanese keys never pair.
void tellTwoEncodings() {
  const auto nameOf = [](TextEncoding encoding) {
    return encoding == TextEncoding::ShiftJis ? EncodingNameShiftJis
                                              : EncodingNameUtf8;
  };
  const TextEncoding a = run.sets[DataSetId::A].encoding;
  const TextEncoding b = run.sets[DataSetId::B].encoding;
  const auto isShiftJisOrUtf8 = [](TextEncoding encoding) {
    return encoding == TextEncoding::ShiftJis || encoding == TextEncoding::Utf8;
  };
  if (a == b || !isShiftJisOrUtf8(a) || !isShiftJisOrUtf8(b)) return;
  const FormatValue values[] = {FormatValue::of(nameOf(a)),
                                FormatValue::of(nameOf(b))};
  showMessage(TwoEncodingsText, values);
}

// Tells, after the count of B rows that no A row took, how many of them
// differ from an A row that took none only in how the key is written: the
// kinds of difference, an example of each, and what to do.
void tellNearMisses(const DataSet& a, const DataSet& b) {
  const NearMisses found = findNearMisses(a, b);
  if (found.count == 0) return;
  showMessage(NearMissCountText, found.count);
  std::array<char, NEAR_MISS_KINDS_ROOM> kinds;
  showMessage(NearMissKindsText, namesOfKinds(found.kinds, kinds));
  for (std::size_t i = 0; i < found.exampleCount; ++i) {
    const NearMissPair& pair = found.examples[i];
    const FormatValue values[] = {
        FormatValue::of(pair.lineB), FormatValue::of(pair.keyB),
        FormatValue::of(pair.lineA), FormatValue::of(pair.keyA)};
    showMessage(NearMissExampleText, values);
  }
  showMessage(NearMissAdviceText);
}

// Refuses to replace a result made from another data file B whose name
// has the same part up to its first dot (R6.1学期点数.csv, R6.2学期点数.csv).
// An old result whose first bytes the system refuses to give is not
// replaced either: the run fails.
Stop refuseAResultOfAnotherB(const ResultName& resultName,
                             std::string_view nameB) {
  static std::array<char, 4096> start;
  const std::string_view startRead = run.resultFile.oldResultStart(start);
  if (const auto& failure = run.resultFile.failure()) {
    return reportFailure(SubjectResultFile, *failure);
  }
  const auto earlier = earlierResultIn(startRead);
  if (!earlier || !madeFromAnotherB(*earlier, nameB)) return std::nullopt;
  static std::array<char, KEY_FORM_BYTES_PER_BYTE * RESULT_NAME_WIDTH>
      shownResult;
  static std::array<char, KEY_FORM_BYTES_PER_BYTE * NAME_WIDTH> shownB;
  const std::string_view name = resultName.view();
  const FormatValue values[] = {
      FormatValue::of(std::string_view(
          shownResult.data(), showKey(name, TextEncoding::Utf8, shownResult))),
      FormatValue::of(shownFileNameB(*earlier, shownB))};
  showMessage(ResultOfAnotherBText, values);
  return REFUSED;
}

// Opens the result file beside data file B and shows its name.
Stop openResult(const ResultName& resultName, std::string_view nameB) {
  if (const auto failure = openResultFile(
          run.resultFile, resultName.view(),
          {.openData = &run.dataFile, .spared = run.dataFileA})) {
    return reportFailure(SubjectResultFile, *failure);
  }
  if (const Stop stop = refuseAResultOfAnotherB(resultName, nameB)) {
    return stop;
  }
  // Shown as the console shows a key: a typed name drives no terminal.
  static std::array<char, KEY_FORM_BYTES_PER_BYTE * RESULT_NAME_WIDTH> shown;
  showMessage(
      ResultNameText,
      std::string_view(shown.data(),
                       showKey(resultName.view(), TextEncoding::Utf8, shown)));
  return std::nullopt;
}

// Joins B into A and writes the result file, showing the count of B rows
// that no A row took as the file receives it; then puts the complete
// result under its name. Every failure the file recorded is reported
// before anything says that the run is done.
Stop writeResult(const ResultTexts& texts) {
  DataSet& a = run.sets[DataSetId::A];
  DataSet& b = run.sets[DataSetId::B];
  matchDataSets(a, b);
  const std::int32_t unmatchedCount =
      writeMatchedPart(run.resultFile, texts, a, b, run.lineBuf);
  if (const auto& failure = run.resultFile.failure()) {
    return reportFailure(SubjectResultFile, *failure);
  }
  if (unmatchedCount > 0) {
    showMessage(UnmatchedConsoleText, unmatchedCount);
    tellNearMisses(a, b);
    writeUnmatchedPart(run.resultFile, a, b, run.lineBuf);
  }
  if (const auto failure = publishResult(run.resultFile)) {
    return reportFailure(SubjectResultFile, *failure);
  }
  return std::nullopt;
}

// The subject of a failure to open the null device in place of a standard
// stream: its words and the device's name.
std::string_view nullDeviceSubject() {
  static std::array<char, 128> subject;
  const std::string_view device = NULL_DEVICE;
  std::memcpy(subject.data(), SubjectNullDeviceFor.data(),
              SubjectNullDeviceFor.size());
  const std::size_t kept =
      std::min(device.size(), subject.size() - SubjectNullDeviceFor.size());
  std::memcpy(subject.data() + SubjectNullDeviceFor.size(), device.data(),
              kept);
  return {subject.data(), SubjectNullDeviceFor.size() + kept};
}

// The run from the banner to the final wait; every step that ends it early
// says how. A run given the names shows no banner and waits for nobody.
Ending theRun() {
  if (const auto failure = openMissingStandardStreams()) {
    return reportFailure(nullDeviceSubject(), *failure);
  }
  if (run.given == nullptr) {
    showMessage(BannerText);
    showMessage(HelpText);
  }
  std::string_view nameA;
  if (const Stop stop = loadA(nameA)) return *stop;
  std::string_view nameB;
  int dot = 0;
  if (const Stop stop = openB(nameB, dot)) return *stop;
  const ResultName resultName(nameB, dot);
  if (const Stop stop = openResult(resultName, nameB)) return *stop;
  if (const Stop stop = load(DataSetId::B)) return *stop;
  tellTwoEncodings();
  const ResultTexts texts =
      resultTextsFor(run.sets[DataSetId::A], run.sets[DataSetId::B], nameA,
                     nameB, resultName.view(), run.convertedTexts);
  if (const Stop stop = writeResult(texts)) return *stop;
  if (run.given != nullptr) return NORMAL_END;
  showMessage(FinishedText);
  if (const auto failure = run.console.skipLine()) {
    return reportFailure(SubjectFinalWait, *failure);
  }
  return NORMAL_END;
}

}  // namespace

void runProgram() {
  const Ending ending = theRun();
  endRun(ending, {run.dataFile, run.resultFile, run.console});
}

void runProgram(const GivenNames& names) {
  run.given = &names;
  runProgram();
}

}  // namespace korven
