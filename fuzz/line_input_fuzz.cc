// The line reader on arbitrary input that arrives in pieces of arbitrary
// sizes, held to the reading rules of support/line_model.h read by read.
//
// Input layout: byte 0 holds flags (bit 0: a regular file; bit 1: no byte
// order mark check; bit 2: the input ends with a refused read; bit 3: reads
// may be interrupted by a signal; bit 4: lines are read as views, as data
// lines are), bytes 1 to 8 the piece sizes in turn
// (low 7 bits, 0 meaning all that was asked for; bit 7 interrupts that read
// once when bit 3 is on), bytes 9 and 10 a mask of the reads that skip a
// line instead of reading it (bit i for read i, i modulo 16). The rest is
// the input. Missing header bytes count as zero.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dataset/limits.h"
#include "fuzz_check.h"
#include "io/line_reader.h"
#include "platform/system_calls.h"
#include "support/line_model.h"

namespace korven::fuzz {
namespace {

using testing::ExpectedRead;
using testing::LineModel;

constexpr int FAKE_FD = 1000;  // never opened: PieceReads serves every read
constexpr std::size_t PIECE_SIZES = 8;
constexpr std::size_t HEADER_SIZE = 1 + PIECE_SIZES + 2;
constexpr std::size_t READ_BUFFER_SIZE = LineReader::CAPACITY;
constexpr std::size_t INTERACTIVE_PIECE = 80;

struct Setup {
  bool regularFile = false;
  bool skipByteOrderMark = true;
  bool failsAtEnd = false;
  bool interruptions = false;
  bool views = false;
  std::uint8_t pieces[PIECE_SIZES] = {};
  std::uint16_t skipMask = 0;
  std::string_view input;
};

Setup parse(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[HEADER_SIZE] = {};
  const std::size_t headerSize = size < HEADER_SIZE ? size : HEADER_SIZE;
  if (headerSize > 0) std::memcpy(header, data, headerSize);
  Setup setup;
  setup.regularFile = (header[0] & 1) != 0;
  setup.skipByteOrderMark = (header[0] & 2) == 0;
  setup.failsAtEnd = (header[0] & 4) != 0;
  setup.interruptions = (header[0] & 8) != 0;
  setup.views = (header[0] & 16) != 0;
  std::memcpy(setup.pieces, header + 1, PIECE_SIZES);
  setup.skipMask = static_cast<std::uint16_t>(header[1 + PIECE_SIZES] |
                                              header[2 + PIECE_SIZES] << 8);
  setup.input = {reinterpret_cast<const char*>(data) + headerSize,
                 size - headerSize};
  return setup;
}

// Serves the input in the pieces the setup gives, checking every request
// the reader makes.
class PieceReads final : public SystemCalls {
 public:
  void start(const Setup& setup, const void* readerBegin,
             const void* readerEnd) {
    setup_ = setup;
    readerBegin_ = static_cast<const char*>(readerBegin);
    readerEnd_ = static_cast<const char*>(readerEnd);
    served_ = 0;
    nextPiece_ = 0;
    interrupted_ = false;
  }
  // Starts counting the requests of one read.
  void startRead() {
    requests_ = 0;
    receivedAtLastRequest_ = 0;
  }
  int requests() const { return requests_; }
  std::size_t receivedAtLastRequest() const { return receivedAtLastRequest_; }

  ssize_t read(int fd, void* bytes, size_t count) override {
    FUZZ_CHECK(fd == FAKE_FD);
    FUZZ_CHECK(count > 0 && count <= READ_BUFFER_SIZE);
    // Interactive input is asked for in small pieces.
    FUZZ_CHECK(setup_.regularFile || count <= INTERACTIVE_PIECE);
    // The bytes asked for must land inside the reader's own storage.
    const char* const target = static_cast<const char*>(bytes);
    FUZZ_CHECK(target >= readerBegin_ && target + count <= readerEnd_);
    ++requests_;
    receivedAtLastRequest_ = served_;
    const std::uint8_t piece = setup_.pieces[nextPiece_ % PIECE_SIZES];
    if (setup_.interruptions && (piece & 0x80) != 0 && !interrupted_) {
      interrupted_ = true;
      errno = EINTR;
      return -1;
    }
    interrupted_ = false;
    ++nextPiece_;
    const std::size_t left = setup_.input.size() - served_;
    if (left == 0) {
      if (!setup_.failsAtEnd) return 0;
      errno = EIO;
      return -1;
    }
    std::size_t size = piece & 0x7F;
    if (size == 0 || size > count) size = count;
    if (size > left) size = left;
    std::memcpy(bytes, setup_.input.data() + served_, size);
    served_ += size;
    return static_cast<ssize_t>(size);
  }

 private:
  Setup setup_;
  const char* readerBegin_ = nullptr;
  const char* readerEnd_ = nullptr;
  std::size_t served_ = 0;
  std::size_t nextPiece_ = 0;
  bool interrupted_ = false;
  int requests_ = 0;
  std::size_t receivedAtLastRequest_ = 0;
};

LineReader reader;
PieceReads pieceReads;

bool isFailure(ReadStatus status) { return status == ReadStatus::Failed; }

// A line read as a view stands in the reader's own buffer or in the spare
// target, and is the stored line without its blanks.
void checkView(std::string_view view, const LineBuffer& spare,
               const ExpectedRead& want) {
  FUZZ_CHECK(view.size() <= static_cast<std::size_t>(LINE_WIDTH));
  const auto* begin = reinterpret_cast<const char*>(&reader);
  const bool inReader = view.data() >= begin &&
                        view.data() + view.size() <= begin + sizeof reader;
  const bool inSpare = view.data() == spare.data();
  FUZZ_CHECK(inReader || inSpare);
  std::string line(view);
  line.resize(LINE_WIDTH, BLANK);
  FUZZ_CHECK_BYTES("line as a view", line, viewOf(want.line));
}

// `view` is the line of a read made as a view, null otherwise.
void checkRead(bool skipping, const ReadOutcome& got, const ExpectedRead& want,
               const LineBuffer& target, const std::string_view* view) {
  if (want.eitherFailure) {
    FUZZ_CHECK(isFailure(got.status));
  } else {
    FUZZ_CHECK(got.status == want.status);
  }
  if (isFailure(got.status)) FUZZ_CHECK(got.error == EIO);
  const bool stored =
      got.status == ReadStatus::Line || got.status == ReadStatus::TooLong;
  if (stored && !skipping) {
    if (view != nullptr) {
      checkView(*view, target, want);
    } else {
      FUZZ_CHECK_BYTES("stored line", viewOf(target), viewOf(want.line));
    }
  }
  // No request for more bytes once the read had all it needed: interactive
  // input would wait for them.
  if (pieceReads.requests() > 0) {
    FUZZ_CHECK(pieceReads.receivedAtLastRequest() < want.neededBytes);
  }
}

}  // namespace
}  // namespace korven::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace korven;
  using namespace korven::fuzz;
  const Setup setup = parse(data, size);
  pieceReads.start(setup, &reader, &reader + 1);
  useSystemCalls(&pieceReads);
  reader.attach(FAKE_FD, setup.regularFile, setup.skipByteOrderMark);
  LineModel model(setup.input, setup.skipByteOrderMark, setup.failsAtEnd);
  // Every read that is not an end takes at least one byte; the end is read
  // twice, to see that it stays.
  const std::size_t mostReads = setup.input.size() + 2;
  bool endMet = false;
  for (std::size_t read = 0;; ++read) {
    FUZZ_CHECK(read < mostReads);
    const bool skipping = (setup.skipMask >> (read % 16) & 1) != 0;
    LineBuffer target;
    target.fill('\xA5');  // every byte must be written
    pieceReads.startRead();
    std::string_view view;
    const bool viewing = setup.views && !skipping;
    const ReadOutcome got = skipping  ? reader.skipLine()
                            : viewing ? reader.readLineView(target, view)
                                      : reader.readLine(target);
    const ExpectedRead want = skipping ? model.skipLine() : model.readLine();
    checkRead(skipping, got, want, target, viewing ? &view : nullptr);
    // Callers end the run at a refused read.
    if (isFailure(got.status)) break;
    if (got.status == ReadStatus::End) {
      if (endMet) break;
      endMet = true;
    }
  }
  reader.detach();
  useSystemCalls(nullptr);
  return 0;
}
