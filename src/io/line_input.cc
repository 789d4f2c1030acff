#include "io/line_input.h"

#include <cstdint>
#include <cstdio>

#include "platform/process.h"
#include "platform/system_calls.h"

namespace korven {

namespace {

// What the failure report names as console input's file.
constexpr std::string_view CONSOLE_INPUT_NAME = "stdin";
// Console input that is a file is read in pieces of 8192 bytes; only the
// data files are read in larger ones.
constexpr std::size_t CONSOLE_FILE_PIECE = 8192;

}  // namespace

LineReader& ConsoleInput::reader() {
  if (!attached_) {
    FileStatus status;
    regularFile_ = systemCalls().fstat(fd_, &status) == 0 &&
                   status.kind == FileKind::Regular;
    start_ = regularFile_ ? systemCalls().seek(fd_, 0, SEEK_CUR) : -1;
    reader_.attach(fd_, regularFile_, false, CONSOLE_FILE_PIECE);
    attached_ = true;
  }
  return reader_;
}

// A signal ends the run without a word to the reader: the place is given
// to the system beforehand, after every line.
void ConsoleInput::keepThePlaceForASignal() {
  if (start_ < 0) return;
  seekAtSignal(fd_, start_ + static_cast<std::int64_t>(reader_.bytesTaken()));
}

Failure ConsoleInput::failure(Failure::Why why, int error) const {
  return {Failure::Step::Reading, why, error, CONSOLE_INPUT_NAME};
}

ConsoleRead ConsoleInput::readLine(std::span<char> target) {
  const ReadOutcome outcome = reader().readLine(target);
  keepThePlaceForASignal();
  switch (outcome.status) {
    case ReadStatus::Line:
      return {ConsoleRead::Status::Stored};
    case ReadStatus::TooLong:
      answerCutShort_ = true;
      return {ConsoleRead::Status::TooLong};
    case ReadStatus::End:
      return {ConsoleRead::Status::Failed, failure(Failure::Why::EndOfInput)};
    case ReadStatus::Failed:
      break;
  }
  return {ConsoleRead::Status::Failed,
          failure(Failure::Why::System, outcome.error)};
}

std::optional<Failure> ConsoleInput::skipLine() {
  const ReadOutcome outcome = reader().skipLine(waitRoom_);
  keepThePlaceForASignal();
  if (outcome.status != ReadStatus::Failed) return std::nullopt;
  return failure(Failure::Why::System, outcome.error);
}

// A refused answer is taken all the same, to the end of its line.
void ConsoleInput::takeTheRestOfACutAnswer() {
  if (!answerCutShort_) return;
  answerCutShort_ = false;
  (void)reader_.skipLine(waitRoom_);
  keepThePlaceForASignal();
}

void ConsoleInput::awaitLine() {
  takeTheRestOfACutAnswer();
  (void)skipLine();
}

void ConsoleInput::giveBack() {
  if (!attached_ || !regularFile_) return;
  takeTheRestOfACutAnswer();
  const std::size_t ahead = reader_.bytesReadAhead();
  if (ahead == 0) return;
  (void)systemCalls().seek(fd_, -static_cast<std::int64_t>(ahead), SEEK_CUR);
  reader_.detach();
  attached_ = false;
  seekAtSignal(-1, 0);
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
    case ReadStatus::Failed:
      break;
  }
  return {DataLine::Status::Failed, {}, channel.readFailure(outcome.error)};
}

}  // namespace korven
