#include "io/line_input.h"

#include <cstdint>
#include <cstdio>

#include "io/line_reader.h"
#include "platform/system_calls.h"
#include "report/report_texts.h"
#include "report/run_end.h"

namespace korven {

namespace {

constexpr std::string_view CONSOLE_INPUT_NAME = "stdin";
// Console input that is a file is read in pieces of 8192 bytes; only the
// data files are read in larger ones.
constexpr std::size_t CONSOLE_FILE_PIECE = 8192;

struct ConsoleInput {
  int fd = STANDARD_INPUT;
  bool attached = false;
  bool regularFile = false;
  // The last answer was refused before its line end: the rest of its line
  // is still to be read.
  bool answerCutShort = false;
  LineReader reader;
};

ConsoleInput console;

LineReader& consoleReader() {
  if (!console.attached) {
    FileStatus status;
    const bool regular = systemCalls().fstat(console.fd, &status) == 0 &&
                         status.kind == FileKind::Regular;
    console.reader.attach(console.fd, regular, false, CONSOLE_FILE_PIECE);
    console.attached = true;
    console.regularFile = regular;
  }
  return console.reader;
}

[[noreturn]] void failConsole(std::string_view message,
                              std::string_view subject) {
  failRun(message, {subject, FailedReading, CONSOLE_INPUT_NAME, true});
}

}  // namespace

void useConsoleInput(int fd) {
  console.fd = fd;
  console.attached = false;
}

ConsoleLine readConsoleLine(std::span<char> target, std::string_view subject) {
  const ReadOutcome outcome = consoleReader().readLine(target);
  switch (outcome.status) {
    case ReadStatus::Line:
      return ConsoleLine::Stored;
    case ReadStatus::TooLong:
      console.answerCutShort = true;
      return ConsoleLine::TooLong;
    case ReadStatus::End:
      failConsole(EndOfFileText, subject);
    case ReadStatus::FailedAtStart:
    case ReadStatus::Failed:
      break;
  }
  failConsole(describeError(outcome.error), subject);
}

void skipConsoleLine(std::string_view subject) {
  const ReadOutcome outcome = consoleReader().skipLine();
  switch (outcome.status) {
    case ReadStatus::Line:
    case ReadStatus::TooLong:
    case ReadStatus::End:
      return;
    case ReadStatus::FailedAtStart:
    case ReadStatus::Failed:
      break;
  }
  failConsole(describeError(outcome.error), subject);
}

void awaitConsoleLine() { (void)consoleReader().skipLine(); }

void giveBackConsoleInput() {
  if (!console.attached || !console.regularFile) return;
  // A refused answer was taken all the same, to the end of its line.
  if (console.answerCutShort) (void)console.reader.skipLine();
  const std::size_t ahead = console.reader.bytesReadAhead();
  if (ahead == 0) return;
  (void)systemCalls().seek(console.fd, -static_cast<std::int64_t>(ahead),
                           SEEK_CUR);
  console.reader.detach();
  console.attached = false;
}

DataLine readDataLine(DataFile& channel, std::span<char> spare) {
  std::string_view line;
  const ReadOutcome outcome = channel.reader().readLineView(spare, line);
  switch (outcome.status) {
    case ReadStatus::Line:
      return {DataLine::Status::Stored, line};
    case ReadStatus::TooLong:
      return {DataLine::Status::TooLong, line};
    case ReadStatus::End:
      return {DataLine::Status::End};
    case ReadStatus::FailedAtStart:
    case ReadStatus::Failed:
      break;
  }
  channel.failRead(outcome.error);
}

}  // namespace korven
