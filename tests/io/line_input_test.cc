#include "io/line_input.h"
#include "dataset/limits.h"
#include "io/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "support/test_system.h"
#include "support/text_helpers.h"

namespace korven {
namespace {

using testing::bytesOf;
using testing::padded;
using testing::ScopedFakeSystemCalls;
using testing::TempFolder;

enum class Kind { RegularFile, Pipe };

void PrintTo(Kind kind, std::ostream* os) {
  *os << (kind == Kind::RegularFile ? "RegularFile" : "Pipe");
}

// Console input taken from a temporary file or from a pipe whose writer has
// closed.
class LineInputConsole : public ::testing::TestWithParam<Kind> {
 protected:
  void TearDown() override { closeInput(); }
  // Puts console input on `bytes`.
  void consoleReads(const std::string& bytes) {
    closeInput();
    if (GetParam() == Kind::RegularFile) {
      folder_.write("stdin", bytes);
      fd_ = testing::openForReading(folder_.pathOf("stdin"));
    } else {
      pipe_ = std::make_unique<testing::OpenPipe>();
      ASSERT_TRUE(pipe_->isOpen());
      ASSERT_TRUE(pipe_->write(bytes));
      pipe_->closeWriter();
      fd_ = pipe_->readEnd();
    }
    ASSERT_GE(fd_, 0);
    console = std::make_unique<ConsoleInput>(fd_, NAME_WIDTH);
  }
  // Reads one answer into `answer`; its status.
  ConsoleRead::Status read(std::span<char> answer) {
    return console->readLine(answer).status;
  }
  // Makes read number `refused` (from 1) of console input fail with `error`.
  static void refuseRead(ScopedFakeSystemCalls& fake, int refused, int error) {
    fake.calls.onRead = [refused, error, reads = 0](
                            int fd, size_t) mutable -> std::optional<ssize_t> {
      if (fd <= STANDARD_ERROR || ++reads != refused) return std::nullopt;
      errno = error;
      return -1;
    };
  }

  std::unique_ptr<ConsoleInput> console;

 private:
  void closeInput() {
    if (pipe_) {
      pipe_.reset();
    } else if (fd_ >= 0) {
      testing::closeDescriptor(fd_);
    }
    fd_ = -1;
  }

  TempFolder folder_;
  std::unique_ptr<testing::OpenPipe> pipe_;
  int fd_ = -1;
};

constexpr auto STORED = ConsoleRead::Status::Stored;
constexpr auto TOO_LONG = ConsoleRead::Status::TooLong;
constexpr auto FAILED = ConsoleRead::Status::Failed;

TEST_P(LineInputConsole, ReadsAnswersWithTheLineRules) {
  const std::string x80(80, 'x');
  consoleReads("a.csv\r\n" + x80 + std::string(20, ' ') + "\rb.csv\r" + x80 +
               "\rlast");
  LineBuffer answer;
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(bytesOf(answer), padded("a.csv")) << "the CR is no content";
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(bytesOf(answer), x80) << "blanks beyond byte 80 are filler";
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(bytesOf(answer), padded("b.csv"))
      << "a lone CR beyond byte 80 ends the line as before it";
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(bytesOf(answer), x80);
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(bytesOf(answer), padded("last"));
}

// Console input is asked for 80 bytes at most from a pipe, 8192 from a
// file; only data files are read in larger pieces.
TEST_P(LineInputConsole, AsksForPiecesOfItsOwnSize) {
  consoleReads(std::string(80, 'x') + std::string(20000, ' ') + "\nb.csv\n");
  ScopedFakeSystemCalls fake;
  std::vector<size_t> sizes;
  fake.calls.onRead = [&](int fd, size_t count) -> std::optional<ssize_t> {
    if (fd > STANDARD_ERROR) sizes.push_back(count);
    return std::nullopt;
  };
  LineBuffer answer;
  read(answer);
  read(answer);
  EXPECT_EQ(bytesOf(answer), padded("b.csv"));
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()),
            GetParam() == Kind::RegularFile ? 8192U : 80U);
}

// An answer that goes on beyond 80 bytes is no name: its first 80 bytes
// could name another file.
TEST_P(LineInputConsole, TellsAnAnswerTooLongForALine) {
  consoleReads(std::string(80, 'x') + "  y\nnext\n");
  LineBuffer answer;
  EXPECT_EQ(read(answer), TOO_LONG);
}

// An answer at a prompt may be a full path: the target's width is the
// limit, not a data line's.
TEST_P(LineInputConsole, ReadsAnAnswerUpToItsTargetsWidth) {
  const std::string name(NAME_WIDTH, 'n');
  consoleReads(name + "   \r\n" + name + "x\n");
  NameBuffer answer;
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(std::string(answer.data(), answer.size()), name);
  EXPECT_EQ(read(answer), TOO_LONG);
}

// The last wait of a refused run waits for a Return of its own: the rest
// of the answer refused for its length is no Return.
TEST_P(LineInputConsole, TheLastWaitAfterALongAnswerTakesItsRestFirst) {
  consoleReads(std::string(NAME_WIDTH, 'n') + "tail\nReturn\nnext\n");
  NameBuffer answer;
  EXPECT_EQ(read(answer), TOO_LONG);
  console->awaitLine();
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(std::string(answer.data(), 4), "next");
}

TEST_P(LineInputConsole, SkipDiscardsTypedTextUpToTheLf) {
  consoleReads("typed\rtext\r\nnext\n");
  EXPECT_FALSE(console->skipLine());
  LineBuffer answer;
  read(answer);
  EXPECT_EQ(bytesOf(answer), padded("next"));
}

// A wait takes at most the room of one answer of typed text without a line
// end, and then ends as a Return would: the rest is for the next read.
TEST_P(LineInputConsole, AWaitTakesAtMostTheRoomOfAnAnswer) {
  consoleReads(std::string(NAME_WIDTH + 10, 't') + "\nnext\n");
  EXPECT_FALSE(console->skipLine());
  LineBuffer answer;
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(bytesOf(answer), padded(std::string(10, 't')));
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(bytesOf(answer), padded("next"));
}

// The end of console input where an answer is needed fails the read, and
// says so; it names console input as "stdin".
TEST_P(LineInputConsole, EndAtAReadFails) {
  consoleReads("");
  LineBuffer answer;
  const ConsoleRead got = console->readLine(answer);
  EXPECT_EQ(got.status, FAILED);
  EXPECT_EQ(got.failure.step, Failure::Step::Reading);
  EXPECT_EQ(got.failure.why, Failure::Why::EndOfInput);
  EXPECT_EQ(got.failure.file, "stdin");
}

TEST_P(LineInputConsole, EndAfterAnAnswerWithoutLineEndFailsTheNextRead) {
  consoleReads("a.csv");
  LineBuffer answer;
  EXPECT_EQ(read(answer), STORED);
  EXPECT_EQ(bytesOf(answer), padded("a.csv"));
  const ConsoleRead got = console->readLine(answer);
  EXPECT_EQ(got.status, FAILED);
  EXPECT_EQ(got.failure.why, Failure::Why::EndOfInput);
}

// A wait is there so that the user can read the screen: the end of console
// input ends it as a Return would, also after typed text.
TEST_P(LineInputConsole, EndAtASkipEndsTheWait) {
  for (const std::string typed : {"", "typed", "typed\rmore\r"}) {
    SCOPED_TRACE("typed: " + typed);
    consoleReads(typed);
    EXPECT_FALSE(console->skipLine());
  }
}

// A refused read fails with the system's error, at the start of a line as
// later in it: it is no end of console input.
TEST_P(LineInputConsole, RefusedReadsFail) {
  struct Case {
    bool skip;
    int refusedRead;
  };
  for (const Case& c :
       {Case{false, 1}, Case{false, 2}, Case{true, 1}, Case{true, 2}}) {
    SCOPED_TRACE(std::string(c.skip ? "skip" : "read") + ", refused read " +
                 std::to_string(c.refusedRead));
    consoleReads("ab");
    ScopedFakeSystemCalls fake;
    refuseRead(fake, c.refusedRead, EIO);
    LineBuffer answer;
    std::optional<Failure> failure;
    if (c.skip) {
      failure = console->skipLine();
    } else {
      const ConsoleRead got = console->readLine(answer);
      EXPECT_EQ(got.status, FAILED);
      if (got.status == FAILED) failure = got.failure;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, Failure::Step::Reading);
    EXPECT_EQ(failure->why, Failure::Why::System);
    EXPECT_EQ(failure->error, EIO);
    EXPECT_EQ(failure->file, "stdin");
  }
}

TEST_P(LineInputConsole, InterruptedReadsAreRepeated) {
  consoleReads("a.csv\nb");
  ScopedFakeSystemCalls fake;
  int reads = 0;
  fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
    if (fd <= STANDARD_ERROR || ++reads % 2 == 0) return std::nullopt;
    errno = EINTR;
    return -1;
  };
  LineBuffer answer;
  read(answer);
  EXPECT_EQ(bytesOf(answer), padded("a.csv"));
  read(answer);
  EXPECT_EQ(bytesOf(answer), padded("b"));
  EXPECT_GE(reads, 4);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineInputConsole,
                         ::testing::Values(Kind::RegularFile, Kind::Pipe),
                         [](const auto& info) {
                           return info.param == Kind::RegularFile
                                      ? "RegularFile"
                                      : "Pipe";
                         });

// A data file in a temporary folder, opened on a channel of its own.
class LineInputDataFile : public ::testing::Test {
 protected:
  void TearDown() override { closeChannel(channel); }
  void open(const std::string& bytes) {
    folder.write("data.csv", bytes);
    ASSERT_FALSE(openDataFile(channel, path()));
  }
  std::string path() const { return folder.pathOf("data.csv"); }

  TempFolder folder;
  DataFile channel;
};

TEST_F(LineInputDataFile, TellsLongLinesFromStoredOnes) {
  const std::string x80(80, 'x');
  open(
      "\xEF\xBB\xBF"
      "short\r\n" +
      x80 + std::string(20, ' ') + "\r\n" + x80 + "\rnext\n\n" + x80 + "y\n");
  struct Expected {
    DataLine::Status status;
    std::string content;
  };
  const std::vector<Expected> lines = {
      {DataLine::Status::Stored, "short"}, {DataLine::Status::Stored, x80},
      {DataLine::Status::Stored, x80},     {DataLine::Status::Stored, "next"},
      {DataLine::Status::Stored, ""},      {DataLine::Status::TooLong, x80},
  };
  LineBuffer line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const DataLine got = readDataLine(channel, line);
    EXPECT_EQ(got.status, lines[i].status);
    EXPECT_EQ(got.line, lines[i].content);
  }
}

TEST_F(LineInputDataFile, AnEmptyFileHasNoLines) {
  open("");
  LineBuffer line;
  EXPECT_EQ(readDataLine(channel, line).status, DataLine::Status::End);
}

// Where in the file the read is refused: at the start of a line (the whole
// small file came with the first read), or in the middle of the line that
// straddles the end of the first read.
TEST_F(LineInputDataFile, RefusedReadFailsNamingTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
    int linesBefore;
  };
  constexpr std::size_t FIRST_READ = LineReader::CAPACITY;
  std::string large;
  for (int i = 0; large.size() < FIRST_READ + 20; ++i) {
    large += "row" + std::to_string(i) + ",abcdefghijklmnopqrstuvwxyz\n";
  }
  const int wholeLinesInFirstRead = [&] {
    int lines = 0;
    for (std::size_t i = 0; i < FIRST_READ; ++i) lines += large[i] == '\n';
    return lines;
  }();
  ASSERT_NE(large[FIRST_READ - 1], '\n')
      << "the boundary must fall inside a line";
  for (const Case& c :
       {Case{"start of a line",
             "a," + std::string(40, 'x') + "\nb," + std::string(40, 'y') + "\n",
             2},
        Case{"middle of a line", large, wholeLinesInFirstRead}}) {
    SCOPED_TRACE(c.name);
    open(c.bytes);
    ScopedFakeSystemCalls fake;
    int reads = 0;
    fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
      if (fd <= STANDARD_ERROR || ++reads == 1) return std::nullopt;
      errno = EIO;
      return -1;
    };
    LineBuffer line;
    for (int i = 0; i < c.linesBefore; ++i) {
      ASSERT_EQ(readDataLine(channel, line).status, DataLine::Status::Stored);
    }
    const DataLine got = readDataLine(channel, line);
    EXPECT_EQ(got.status, DataLine::Status::Failed);
    EXPECT_EQ(got.failure.step, Failure::Step::Reading);
    EXPECT_EQ(got.failure.error, EIO);
    EXPECT_EQ(got.failure.file, path());
    closeChannel(channel);
  }
}

}  // namespace
}  // namespace korven
