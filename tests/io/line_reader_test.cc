#include "io/line_reader.h"
#include "dataset/limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_system_calls.h"
#include "support/line_model.h"
#include "support/program_runner.h"
#include "support/test_system.h"
#include "support/text_helpers.h"

namespace korven {
namespace {

using testing::bytesOf;
using testing::ExpectedRead;
using testing::LineModel;
using testing::OpenPipe;
using testing::padded;
using testing::ScopedFakeSystemCalls;
using testing::TempFolder;

// How the reader gets its bytes.
enum class Source {
  RegularFile,   // a temporary file, read through the large buffer
  Pipe,          // a pipe whose writer has written everything and closed
  OneByteReads,  // a regular file, but every read returns a single byte
};

const char* nameOf(Source source) {
  switch (source) {
    case Source::RegularFile:
      return "RegularFile";
    case Source::Pipe:
      return "Pipe";
    case Source::OneByteReads:
      return "OneByteReads";
  }
  return "?";
}

void PrintTo(Source source, std::ostream* os) { *os << nameOf(source); }

// Statuses compared by name, so that a failure says which one came.
std::string nameOf(ReadStatus status) {
  switch (status) {
    case ReadStatus::Line:
      return "Line";
    case ReadStatus::TooLong:
      return "TooLong";
    case ReadStatus::End:
      return "End";
    case ReadStatus::Failed:
      return "Failed";
  }
  return "?";
}

// Real reads cut down to one byte each, so that every line is put together
// from pieces.
class OneByteReads final : public SystemCalls {
 public:
  OneByteReads() { useSystemCalls(this); }
  ~OneByteReads() override { useSystemCalls(nullptr); }
  OneByteReads(const OneByteReads&) = delete;
  OneByteReads& operator=(const OneByteReads&) = delete;
  ssize_t read(int fd, void* bytes, size_t count) override {
    return SystemCalls::read(fd, bytes, std::min<size_t>(count, 1));
  }
};

// `bytes` ready to be read from `source`; a pipe's writer is closed.
class Input {
 public:
  Input(const std::string& bytes, Source source)
      : regularFile_(source != Source::Pipe) {
    if (regularFile_) {
      folder_.write("input", bytes);
      fd_ = testing::openForReading(folder_.pathOf("input"));
      return;
    }
    OpenPipe* pipe = &pipe_.emplace();
    if (!pipe->isOpen() || !pipe->write(bytes)) return;
    pipe->closeWriter();
    fd_ = pipe->readEnd();
  }
  ~Input() {
    if (regularFile_ && fd_ >= 0) testing::closeDescriptor(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool regularFile() const { return regularFile_; }

 private:
  bool regularFile_;
  TempFolder folder_;
  std::optional<OpenPipe> pipe_;
  int fd_ = -1;
};

// `content` padded with blanks to a whole line.
LineBuffer garbage() {
  LineBuffer line;
  line.fill('#');
  return line;
}

// A line and whether it is refused as too long (its first LINE_WIDTH
// bytes stored, the byte that refuses it left for the next read).
struct ExpectedLine {
  std::string content;
  bool tooLong = false;
};

struct ReadCase {
  const char* name;
  std::string input;
  std::vector<ExpectedLine> lines;  // then the end of the input
  bool skipByteOrderMark = true;
};

const std::string X78(78, 'x');
const std::string X79(79, 'x');
const std::string X80(80, 'x');
const std::string Y20(20, 'y');
const std::string B20(20, ' ');
const std::string BOM = "\xEF\xBB\xBF";
const std::string HIRAGANA_A = "\xE3\x81\x82";  // a 3-byte UTF-8 character

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const ReadCase READ_CASES[] = {
    // After the last line end comes the end, not an empty line.
    {"Lf", "abc\nde\n", {{"abc"}, {"de"}}},
    {"Cr", "abc\rde\r", {{"abc"}, {"de"}}},
    {"CrLf", "abc\r\nde\r\n", {{"abc"}, {"de"}}},
    {"LfCrMakesAnEmptyLine", "abc\n\rde\n", {{"abc"}, {""}, {"de"}}},
    {"CrInsideALine", "ab\rcd\n", {{"ab"}, {"cd"}}},
    {"CrBeforeCrLf", "ab\r\r\ncd\n", {{"ab"}, {""}, {"cd"}}},
    {"EmptyLineIsALine", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
    {"OneLfIsOneBlankLine", "\n", {{""}}},
    {"EmptyInput", "", {}},
    {"LastLineWithoutLineEnd", "a\nlast", {{"a"}, {"last"}}},
    {"Exactly80Lf", X80 + "\nnext\n", {{X80}, {"next"}}},
    {"Exactly80CrLf", X80 + "\r\nnext\n", {{X80}, {"next"}}},
    {"Exactly80CrAtTheEnd", X80 + "\r", {{X80}}},
    // Beyond byte 80 the line end is found as before it.
    {"Exactly80LoneCr", X80 + "\rnext\nlast\n", {{X80}, {"next"}, {"last"}}},
    {"Long100Lf", X80 + Y20 + "\nnext\n", {{X80, true}, {Y20}, {"next"}}},
    {"Long100CrLf", X80 + Y20 + "\r\nnext\n", {{X80, true}, {Y20}, {"next"}}},
    {"LongWithBlanksLf", X80 + B20 + "\nnext\n", {{X80}, {"next"}}},
    {"LongWithBlanksCrLf", X80 + B20 + "\r\nnext\n", {{X80}, {"next"}}},
    {"LongWithBlanksLoneCr", X80 + B20 + "\rnext\n", {{X80}, {"next"}}},
    {"LongWithBlanksToTheEnd", X80 + B20, {{X80}}},
    {"LongBlanksAcrossTheBuffer",
     X80 + std::string(20000, ' ') + "\nnext\n",
     {{X80}, {"next"}}},
    {"RefusedAtTheFirstContentAfterBlanks",
     X80 + B20 + "y\nnext\n",
     {{X80, true}, {"y"}, {"next"}}},
    {"Exactly80InACrFile",
     "a\r" + X80 + "\rb\rc\r",
     {{"a"}, {X80}, {"b"}, {"c"}}},
    {"LongLineInACrFile",
     "a\r" + X80 + Y20 + "\rb\rc\r",
     {{"a"}, {X80, true}, {Y20}, {"b"}, {"c"}}},
    {"TabNulAndFFStoredUnchanged",
     std::string("a\tb\0c\xFF"
                 "d\n",
                 8),
     {{std::string("a\tb\0c\xFF"
                   "d",
                   7)}}},
    {"Utf8CharacterCutAtByte80",
     X79 + HIRAGANA_A + "\nnext\n",
     {{X79 + "\xE3", true}, {"\x81\x82"}, {"next"}}},
    {"Utf8CharacterCutAfterTwoBytes",
     X78 + HIRAGANA_A + "\n",
     {{X78 + "\xE3\x81", true}, {"\x82"}}},
    {"ByteOrderMarkSkipped", BOM + "abc\nde\n", {{"abc"}, {"de"}}},
    {"ByteOrderMarkNotInTheWidth", BOM + X80 + "\n", {{X80}}},
    {"ByteOrderMarkAlone", BOM, {}},
    {"ByteOrderMarkThenLf", BOM + "\n", {{""}}},
    {"ByteOrderMarkKeptWhenNotSkipped", BOM + "abc\n", {{BOM + "abc"}}, false},
    {"ByteOrderMarkLaterKept", "a\n" + BOM + "b\n", {{"a"}, {BOM + "b"}}},
    {"PartOfAByteOrderMarkKept",
     "\xEF\xBB"
     "c\n",
     {{"\xEF\xBB"
       "c"}}},
};

using ReadParam = std::tuple<ReadCase, Source>;

class LineReaderLines : public ::testing::TestWithParam<ReadParam> {};

TEST_P(LineReaderLines, StoresEachLineThenMeetsTheEnd) {
  const auto& [c, source] = GetParam();
  Input input(c.input, source);
  ASSERT_TRUE(input.isOpen());
  std::optional<OneByteReads> oneByte;
  if (source == Source::OneByteReads) oneByte.emplace();
  LineReader reader;
  reader.attach(input.fd(), input.regularFile(), c.skipByteOrderMark);

  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    LineBuffer line = garbage();
    const ReadOutcome outcome = reader.readLine(line);
    ASSERT_EQ(
        nameOf(outcome.status),
        nameOf(c.lines[i].tooLong ? ReadStatus::TooLong : ReadStatus::Line));
    EXPECT_EQ(bytesOf(line), padded(c.lines[i].content));
  }
  LineBuffer line = garbage();
  EXPECT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::End));
  EXPECT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::End))
      << "the end stays the end";
  EXPECT_EQ(reader.droppedByteOrderMark(),
            c.skipByteOrderMark && c.input.starts_with(BOM));
  // The first bytes as they came, however they came, where the mark is
  // looked for.
  EXPECT_EQ(
      reader.inputStart(),
      c.skipByteOrderMark ? c.input.substr(0, LineReader::START_BYTES) : "");
}

std::string paramName(const ::testing::TestParamInfo<ReadParam>& info) {
  return std::string(std::get<0>(info.param).name) + "_" +
         nameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderLines,
    ::testing::Combine(::testing::ValuesIn(READ_CASES),
                       ::testing::Values(Source::RegularFile, Source::Pipe,
                                         Source::OneByteReads)),
    paramName);

struct SkipCase {
  const char* name;
  std::string input;
  std::vector<std::string> linesBefore;  // read before the skip
  ReadStatus skipped;
  std::vector<std::string> linesAfter;  // then the end of the input
  // The room of the skip: it takes at most so many bytes without an LF.
  std::size_t room = std::numeric_limits<std::size_t>::max();
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

const SkipCase SKIP_CASES[] = {
    {"UpToTheLf", "junk\nnext\n", {}, ReadStatus::Line, {"next"}},
    {"AnEmptyLine", "\nnext\n", {}, ReadStatus::Line, {"next"}},
    {"CrsDoNotEndIt", "a\rb\rc\r\nnext\n", {}, ReadStatus::Line, {"next"}},
    {"ALongLine",
     std::string(20000, 'x') + "\nnext\n",
     {},
     ReadStatus::Line,
     {"next"}},
    {"AfterALineEndedByCrLf",
     "ab\r\njunk\nnext\n",
     {"ab"},
     ReadStatus::Line,
     {"next"}},
    {"EndBeforeTheLf", "junk", {}, ReadStatus::End, {}},
    {"EndAfterLoneCrs", "a\rb\r", {}, ReadStatus::End, {}},
    {"EndAtOnce", "", {}, ReadStatus::End, {}},
    {"EndAfterTheLastLine", "ab\n", {"ab"}, ReadStatus::End, {}},
    // A skip with a room ends when it is full, as an LF would end it; the
    // LF right after the room goes with it.
    {"ARoomWithAnLfInIt", "abc\nnext\n", {}, ReadStatus::Line, {"next"}, 5},
    {"ARoomFullWithoutAnLf",
     "abcdefgh\nnext\n",
     {},
     ReadStatus::Line,
     {"fgh", "next"},
     5},
    {"ARoomFullAndTheLfAfterIt",
     "abcde\nnext\n",
     {},
     ReadStatus::Line,
     {"next"},
     5},
    {"ARoomFullAndTheEnd", "abcde", {}, ReadStatus::Line, {}, 5},
    {"EndBeforeTheRoomIsFull", "abcd", {}, ReadStatus::End, {}, 5},
};

using SkipParam = std::tuple<SkipCase, Source>;

class LineReaderSkip : public ::testing::TestWithParam<SkipParam> {};

TEST_P(LineReaderSkip, DiscardsUpToTheNextLf) {
  const auto& [c, source] = GetParam();
  Input input(c.input, source);
  ASSERT_TRUE(input.isOpen());
  std::optional<OneByteReads> oneByte;
  if (source == Source::OneByteReads) oneByte.emplace();
  LineReader reader;
  reader.attach(input.fd(), input.regularFile(), false);

  LineBuffer line;
  for (const std::string& expected : c.linesBefore) {
    ASSERT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::Line));
    EXPECT_EQ(bytesOf(line), padded(expected));
  }
  EXPECT_EQ(nameOf(reader.skipLine(c.room).status), nameOf(c.skipped));
  for (const std::string& expected : c.linesAfter) {
    ASSERT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::Line));
    EXPECT_EQ(bytesOf(line), padded(expected));
  }
  EXPECT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::End));
}

std::string skipParamName(const ::testing::TestParamInfo<SkipParam>& info) {
  return std::string(std::get<0>(info.param).name) + "_" +
         nameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderSkip,
    ::testing::Combine(::testing::ValuesIn(SKIP_CASES),
                       ::testing::Values(Source::RegularFile, Source::Pipe,
                                         Source::OneByteReads)),
    skipParamName);

// A CR LF whose CR is the last byte of the first read from a regular file:
// the LF that begins the next read completes that line end.
TEST(LineReaderBufferEdge, CrLfSplitByTheBufferEndIsOneLineEnd) {
  constexpr std::size_t LAST = LineReader::CAPACITY - 1;
  std::string bytes;
  std::vector<std::string> lines;
  while (bytes.size() + 72 < LAST) {
    lines.push_back(std::string(70, 'a'));
    bytes += lines.back() + "\r\n";
  }
  lines.push_back(std::string(LAST - bytes.size(), 'b'));
  bytes += lines.back() + "\r\nnext\n";
  lines.push_back("next");
  ASSERT_EQ(bytes[LAST], '\r');
  Input input(bytes, Source::RegularFile);
  ASSERT_TRUE(input.isOpen());
  LineReader reader;
  reader.attach(input.fd(), true, false);
  LineBuffer line;
  for (const std::string& expected : lines) {
    ASSERT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::Line));
    ASSERT_EQ(bytesOf(line), padded(expected));
  }
  EXPECT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::End));
}

// The first read from a regular file holds no CR at all; the lines after
// it end with CRs, the first of them cut by the first read's end or not.
// The bytes read later go where the first read's bytes were: their CRs
// still end their lines.
TEST(LineReaderBufferEdge, CrsAfterAFirstReadWithoutAnyEndTheirLines) {
  constexpr std::size_t FIRST_READ = LineReader::CAPACITY;
  for (const std::size_t cutAt : {std::size_t{0}, std::size_t{10}}) {
    SCOPED_TRACE("line cut " + std::to_string(cutAt) + " bytes before the end");
    std::string bytes;
    std::vector<std::string> lines;
    while (bytes.size() + 71 < FIRST_READ - cutAt) {
      lines.push_back(std::string(70, 'a'));
      bytes += lines.back() + "\n";
    }
    lines.push_back(std::string(FIRST_READ - cutAt - bytes.size() - 1, 'b'));
    bytes += lines.back() + "\n";
    for (const std::string line : {"c", "dd", "", "eee"}) {
      lines.push_back(std::string(20, 'x') + line);
      bytes += lines.back() + "\r";
    }
    ASSERT_EQ(bytes.find('\r'), FIRST_READ - cutAt + 21);
    Input input(bytes, Source::RegularFile);
    ASSERT_TRUE(input.isOpen());
    LineReader reader;
    reader.attach(input.fd(), true, false);
    LineBuffer spare;
    for (const std::string& expected : lines) {
      std::string_view view;
      ASSERT_EQ(nameOf(reader.readLineView(spare, view).status),
                nameOf(ReadStatus::Line));
      ASSERT_EQ(view, expected);
    }
    std::string_view view;
    EXPECT_EQ(nameOf(reader.readLineView(spare, view).status),
              nameOf(ReadStatus::End));
  }
}

// Random lines of every length around the width, with every kind of line
// end, blanks, and CRs inside lines.
std::string randomInput(std::uint32_t seed, std::size_t size = 20000) {
  auto next = [&seed] {
    seed = seed * 1103515245U + 12345U;
    return seed >> 8;
  };
  const char contentBytes[] = {'a', 'b', ' ', ' ', '\t', ','};
  std::string bytes;
  while (bytes.size() < size) {
    const std::size_t length =
        next() % 4 == 0 ? 75 + next() % 15 : next() % 120;
    for (std::size_t i = 0; i < length; ++i) {
      bytes += next() % 40 == 0 ? '\r' : contentBytes[next() % 6];
    }
    const char* const ends[] = {"\n", "\r", "\r\n", "\n", ""};
    bytes += ends[next() % 5];
  }
  return bytes;
}

class LineReaderCrossCheck : public ::testing::TestWithParam<Source> {};

// From a file, the last seed gives more than two buffers' worth, so that
// the reader moves its bytes to the front of its buffer; a pipe holds less.
TEST_P(LineReaderCrossCheck, AgreesWithThePlainRules) {
  const std::uint32_t seeds = GetParam() == Source::Pipe ? 12 : 13;
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string bytes =
        randomInput(seed, seed == 13 ? 2 * LineReader::CAPACITY + 1000 : 20000);
    Input input(bytes, GetParam());
    ASSERT_TRUE(input.isOpen());
    std::optional<OneByteReads> oneByte;
    if (GetParam() == Source::OneByteReads) oneByte.emplace();
    LineReader reader;
    reader.attach(input.fd(), input.regularFile(), false);
    LineModel model(bytes, false, false);

    // Every third read takes its line as a view, as data lines are read.
    for (int step = 0;; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      if (step % 7 == 3) {
        const ReadStatus expected = model.skipLine().status;
        ASSERT_EQ(nameOf(reader.skipLine().status), nameOf(expected));
        if (expected == ReadStatus::End) break;
        continue;
      }
      const ExpectedRead expected = model.readLine();
      LineBuffer line = garbage();
      std::string_view view;
      const bool viewing = step % 3 == 1;
      const ReadOutcome outcome =
          viewing ? reader.readLineView(line, view) : reader.readLine(line);
      ASSERT_EQ(nameOf(outcome.status), nameOf(expected.status));
      if (expected.status == ReadStatus::End) break;
      ASSERT_EQ(viewing ? padded(view) : bytesOf(line), bytesOf(expected.line));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, LineReaderCrossCheck,
                         ::testing::Values(Source::RegularFile, Source::Pipe,
                                           Source::OneByteReads),
                         [](const auto& info) { return nameOf(info.param); });

// Reads a line on another thread. Returns nothing when the read has not
// come back within a few seconds; the pipe's writer is then closed so that
// the read ends and the thread can be joined.
std::optional<std::pair<ReadOutcome, LineBuffer>> readPromptly(
    LineReader& reader, OpenPipe& pipe) {
  auto read = std::async(std::launch::async, [&reader] {
    LineBuffer line = garbage();
    const ReadOutcome outcome = reader.readLine(line);
    return std::make_pair(outcome, line);
  });
  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    pipe.closeWriter();
    read.wait();
    return std::nullopt;
  }
  return read.get();
}

class LineReaderInteractive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pipe.isOpen());
    reader.attach(pipe.readEnd(), false, false);
  }
  // Expects the next read to deliver `content` while the writer stays open.
  void expectLine(const std::string& content) {
    const auto got = readPromptly(reader, pipe);
    ASSERT_TRUE(got.has_value()) << "the read waited for more input";
    EXPECT_EQ(nameOf(got->first.status), nameOf(ReadStatus::Line));
    EXPECT_EQ(bytesOf(got->second), padded(content));
  }
  OpenPipe pipe;
  LineReader reader;
};

TEST_F(LineReaderInteractive, DeliversALineAsSoonAsItsLfArrives) {
  ASSERT_TRUE(pipe.write("a.csv\n"));
  expectLine("a.csv");
  ASSERT_TRUE(pipe.write("b.csv\n"));
  expectLine("b.csv");
}

TEST_F(LineReaderInteractive, KeepsBytesAfterTheLineForTheNextRead) {
  ASSERT_TRUE(pipe.write("a.csv\nb.csv\n"));
  expectLine("a.csv");
  expectLine("b.csv");
}

// The LF of a CR LF may arrive in a later piece: it completes that line end
// and is no empty line of its own.
TEST_F(LineReaderInteractive, DeliversALineEndedByCrBeforeTheNextByte) {
  ASSERT_TRUE(pipe.write("a.csv\r"));
  expectLine("a.csv");
  ASSERT_TRUE(pipe.write("\nb.csv\r"));
  expectLine("b.csv");
  ASSERT_TRUE(pipe.write("c.csv\n"));
  expectLine("c.csv");
}

TEST_F(LineReaderInteractive, DeliversALongLineOnceItsLineEndArrives) {
  ASSERT_TRUE(pipe.write(X80 + B20 + "\n"));
  expectLine(X80);
  ASSERT_TRUE(pipe.write(X80 + B20 + "\r"));
  expectLine(X80);
  ASSERT_TRUE(pipe.write("\nnext\n"));
  expectLine("next");
}

// Content beyond byte 80 refuses the line at once: the reader does not wait
// for a line end that may never come (an input without any).
TEST_F(LineReaderInteractive, RefusesALongLineAsSoonAsItsContentArrives) {
  ASSERT_TRUE(pipe.write(X80 + "  y"));
  const auto got = readPromptly(reader, pipe);
  ASSERT_TRUE(got.has_value()) << "the read waited for more input";
  EXPECT_EQ(nameOf(got->first.status), nameOf(ReadStatus::TooLong));
  EXPECT_EQ(bytesOf(got->second), X80);
}

// Which sizes the reader asks the system for, on each kind of input.
std::vector<size_t> readSizes(Source source,
                              std::size_t filePiece = LineReader::CAPACITY) {
  Input input("a\n" + X80 + std::string(300, ' ') + "\n" + X80 + "\r\nb",
              source);
  EXPECT_TRUE(input.isOpen());
  ScopedFakeSystemCalls fake;
  std::vector<size_t> sizes;
  fake.calls.onRead = [&](int fd, size_t count) -> std::optional<ssize_t> {
    if (fd == input.fd()) sizes.push_back(count);
    return std::nullopt;
  };
  LineReader reader;
  reader.attach(input.fd(), input.regularFile(), false, filePiece);
  LineBuffer line;
  int lines = 0;
  while (reader.readLine(line).status == ReadStatus::Line) ++lines;
  EXPECT_EQ(lines, 4);
  return sizes;
}

TEST(LineReaderReadSizes, AskForAtMost80BytesFromAPipe) {
  const std::vector<size_t> sizes = readSizes(Source::Pipe);
  ASSERT_GT(sizes.size(), 5U);
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 80U);
}

TEST(LineReaderReadSizes, FillTheWholeBufferFromARegularFile) {
  const std::vector<size_t> sizes = readSizes(Source::RegularFile);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), LineReader::CAPACITY);
}

// Console input from a file takes the smaller pieces it is given.
TEST(LineReaderReadSizes, AskForTheGivenPiecesFromARegularFile) {
  const std::vector<size_t> sizes = readSizes(Source::RegularFile, 8192);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 8192U);
}

// A script of reads: the reads numbered in `refused` (from 1) fail with
// `error`; the others go to the system.
struct RefusalCase {
  const char* name;
  std::string input;
  std::vector<int> refused;
  int error;
  bool skip;  // skipLine instead of readLine for the last operation
  std::vector<std::string> linesBefore;
  ReadStatus status;
  bool skipByteOrderMark = false;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase REFUSAL_CASES[] = {
    {"FirstRead", "abc\n", {1}, EIO, false, {}, ReadStatus::Failed},
    {"StartOfALaterLine",
     "abc\n",
     {2},
     EIO,
     false,
     {"abc"},
     ReadStatus::Failed},
    {"ByteOrderMarkCheck",
     "abc\n",
     {1},
     EIO,
     false,
     {},
     ReadStatus::Failed,
     true},
    {"AfterALineEndedByCr",
     "ab\r",
     {2},
     EIO,
     false,
     {"ab"},
     ReadStatus::Failed},
    {"MiddleOfALine", "abc", {2}, EIO, false, {}, ReadStatus::Failed},
    {"RestOfALongLine", X80 + B20, {2}, EIO, false, {}, ReadStatus::Failed},
    {"RestOfALongLineAtByte80", X80, {2}, EIO, false, {}, ReadStatus::Failed},
    {"SkipAtTheStart", "abc\n", {1}, EIO, true, {}, ReadStatus::Failed},
    {"SkipInTheMiddle", "abc", {2}, EIO, true, {}, ReadStatus::Failed},
    {"InterruptedReadsAreRepeated",
     "ab\ncd",
     {1, 2, 4},
     EINTR,
     false,
     {"ab", "cd"},
     ReadStatus::End},
    {"InterruptedSkipIsRepeated",
     "junk\n",
     {1, 2},
     EINTR,
     true,
     {},
     ReadStatus::Line},
};

class LineReaderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LineReaderRefusal, ReportsWhereTheReadWasRefused) {
  const RefusalCase& c = GetParam();
  Input input(c.input, Source::RegularFile);
  ASSERT_TRUE(input.isOpen());
  ScopedFakeSystemCalls fake;
  int reads = 0;
  fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
    if (fd != input.fd()) return std::nullopt;
    ++reads;
    if (std::find(c.refused.begin(), c.refused.end(), reads) ==
        c.refused.end()) {
      return std::nullopt;
    }
    errno = c.error;
    return -1;
  };
  LineReader reader;
  reader.attach(input.fd(), true, c.skipByteOrderMark);

  LineBuffer line;
  for (const std::string& expected : c.linesBefore) {
    ASSERT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::Line));
    EXPECT_EQ(bytesOf(line), padded(expected));
  }
  const ReadOutcome outcome =
      c.skip ? reader.skipLine() : reader.readLine(line);
  EXPECT_EQ(nameOf(outcome.status), nameOf(c.status));
  const bool failed =
      c.status == ReadStatus::Failed || c.status == ReadStatus::Failed;
  EXPECT_EQ(outcome.error, failed ? c.error : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineReaderRefusal,
                         ::testing::ValuesIn(REFUSAL_CASES),
                         [](const auto& info) { return info.param.name; });

// Input in non-blocking mode: a read that would block waits for input and
// is then repeated; a wait that the system refuses fails the read.
TEST(LineReaderNonBlocking, WaitsForInputAndRepeatsTheRead) {
  for (const bool waitRefused : {false, true}) {
    SCOPED_TRACE(waitRefused ? "wait refused" : "wait succeeds");
    Input input("ab\n", Source::RegularFile);
    ASSERT_TRUE(input.isOpen());
    ScopedFakeSystemCalls fake;
    int reads = 0;
    int waits = 0;
    fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
      if (fd != input.fd() || ++reads > 2) return std::nullopt;
      errno = EAGAIN;
      return -1;
    };
    fake.calls.onWaitForInput = [&](int fd) -> std::optional<int> {
      if (fd != input.fd()) return std::nullopt;
      ++waits;
      if (!waitRefused) return 0;
      errno = EIO;
      return -1;
    };
    LineReader reader;
    reader.attach(input.fd(), true, false);
    LineBuffer line;
    const ReadOutcome outcome = reader.readLine(line);
    if (waitRefused) {
      EXPECT_EQ(nameOf(outcome.status), nameOf(ReadStatus::Failed));
      EXPECT_EQ(outcome.error, EIO);
      EXPECT_EQ(waits, 1);
    } else {
      EXPECT_EQ(nameOf(outcome.status), nameOf(ReadStatus::Line));
      EXPECT_EQ(bytesOf(line), padded("ab"));
      EXPECT_EQ(waits, 2);
    }
  }
}

// A channel that is closed and opened again detaches and attaches its
// reader: nothing read ahead from the old input remains.
TEST(LineReaderAttach, StartsAfreshOnANewInput) {
  Input first("first line\nsecond", Source::RegularFile);
  Input second(BOM + "other\n", Source::RegularFile);
  ASSERT_TRUE(first.isOpen() && second.isOpen());
  LineReader reader;
  reader.attach(first.fd(), true, true);
  LineBuffer line;
  ASSERT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::Line));
  reader.detach();
  reader.attach(second.fd(), true, true);
  ASSERT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::Line));
  EXPECT_EQ(bytesOf(line), padded("other"));
  EXPECT_EQ(nameOf(reader.readLine(line).status), nameOf(ReadStatus::End));
}

}  // namespace
}  // namespace korven
