#include "run/run_end.h"

#include "io/console_output.h"
#include "platform/process.h"
#include "platform/system_calls.h"
#include "report/failure_report.h"
#include "run/console_texts.h"

namespace korven {

Ending reportFailure(std::string_view subject, const Failure& failure) {
  // A fatal signal now would cut into the report, and the backtrace's first
  // use is no place to be interrupted: it waits, and the run ends by this
  // report and its status.
  blockFatalEvents();
  writeFailureReport(subject, failure, consoleOutput());
  return {EXIT_FAILURE_REPORTED, true};
}

void endRun(Ending ending, const RunChannels& channels) {
  closeChannel(channels.dataFile);
  // The files are closed first, so that no lock is held while waiting.
  closeChannel(channels.resultFile);
  consoleOutput().flush();
  // A console window of the program's own closes as the process ends: the
  // user must be able to read why the run stopped before it does.
  if (ending.afterAMessage && systemCalls().consoleClosesAtExit() == 1) {
    showMessage(PressReturnToCloseText);
    consoleOutput().flush();
    channels.console.awaitLine();
  }
  channels.console.giveBack();
  exitProcess(ending.status);
}

}  // namespace korven
