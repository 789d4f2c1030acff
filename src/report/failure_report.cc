#include "report/failure_report.h"

#include <array>

#include "encoding/key_forms.h"
#include "platform/process.h"
#include "platform/system_calls.h"
#include "report/backtrace.h"
#include "report/report_texts.h"

namespace korven {

namespace {

using Step = Failure::Step;
using Why = Failure::Why;

void writeError(std::string_view text) { writeRaw(STANDARD_ERROR, text); }

// Writes the name of a file as the console shows a key (showKey), so that
// no name, typed or made from a typed one, can drive the terminal. A path
// holds at most MAX_PATH_BYTES bytes; a longer name would be shown a part
// at a time.
void writeName(std::string_view name) {
  static std::array<char, KEY_FORM_BYTES_PER_BYTE * MAX_PATH_BYTES> shown;
  while (!name.empty()) {
    const std::string_view part = name.substr(0, MAX_PATH_BYTES);
    writeError({shown.data(), showKey(part, TextEncoding::Utf8, shown)});
    name.remove_prefix(part.size());
  }
}

// Whether standard output and standard error show on one terminal: both
// are terminals, and the same file. (A process has one console on Windows,
// whose identity the system does not give.)
bool sameTerminal() {
  SystemCalls& calls = systemCalls();
  if (calls.isTerminal(STANDARD_OUTPUT) != 1 ||
      calls.isTerminal(STANDARD_ERROR) != 1) {
    return false;
  }
  FileStatus out;
  FileStatus err;
  return calls.fstat(STANDARD_OUTPUT, &out) == 0 &&
         calls.fstat(STANDARD_ERROR, &err) == 0 && out.identity == err.identity;
}

std::string_view actionText(Step step) {
  switch (step) {
    case Step::Opening:
      return FailedOpening;
    case Step::Reading:
      return FailedReading;
    case Step::Writing:
      return FailedWriting;
    case Step::Truncating:
      return FailedTruncating;
    case Step::Syncing:
      return FailedSyncing;
    case Step::Naming:
      return FailedNaming;
    case Step::Closing:
      return FailedClosing;
  }
  return {};
}

// The message for a reason that is no error number of the system's.
std::string_view reasonText(Why why) {
  switch (why) {
    case Why::EndOfInput:
      return EndOfFileText;
    case Why::OpenOnTheOtherChannel:
      return AlreadyOpenText;
    case Why::Guarded:
      return ResultIsDataFileAText;
    case Why::PipeOrSocket:
      return PipeOrSocketText;
    case Why::Locked:
      return LockedText;
    case Why::OpenedForReading:
      return OpenedForReadText;
    case Why::NameTaken:
      return MadeMeanwhileText;
    case Why::NameKeptChanging:
      return NameKeptChangingText;
    case Why::System:
      break;
  }
  return {};
}

// An opening that the system refused, or that found a pipe, a lock or a
// name that kept changing, quotes the path with the reason; the refusals
// that name the file the result must not be stand alone.
bool quotesThePath(const Failure& failure) {
  const bool aboutTheOtherFile =
      failure.why == Why::OpenOnTheOtherChannel || failure.why == Why::Guarded;
  return failure.step == Step::Opening && failure.quotesPath &&
         !aboutTheOtherFile;
}

void writeMessage(const Failure& failure) {
  const std::string_view reason = failure.why == Why::System
                                      ? describeError(failure.error)
                                      : reasonText(failure.why);
  if (quotesThePath(failure)) {
    writeError(CannotOpenFileText);
    writeName(failure.file);
    writeError(CannotOpenFileReasonText);
  }
  writeError(reason);
}

}  // namespace

void writeFailureReport(std::string_view subject, const Failure& failure,
                        ConsoleOutput& console) {
  console.flush();
  if (console.lineOpen() && sameTerminal()) writeError("\n");
  writeError(ReportPrefixText);
  writeError(subject);
  writeError(actionText(failure.step));
  // An opening has no file on its channel yet.
  if (failure.step != Step::Opening) {
    writeError(ReportFileBeforeText);
    writeName(failure.file);
    writeError(ReportFileAfterText);
  }
  writeError("\n");
  writeError(ReportErrorPrefixText);
  writeMessage(failure);
  writeError("\n\n");
  writeError(ReportBacktraceText);
  writeError("\n");
  writeBacktrace(STANDARD_ERROR);
}

}  // namespace korven
