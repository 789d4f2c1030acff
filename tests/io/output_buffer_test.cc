#include "io/output_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korven {
namespace {

// Keeps every write-out it receives, in order.
class RecordingTarget final : public ByteTarget {
 public:
  void writeOut(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::size_t> sizes() const {
    std::vector<std::size_t> result;
    for (const std::string& write : writes) result.push_back(write.size());
    return result;
  }
  std::size_t bytesWritten() const {
    std::size_t total = 0;
    for (const std::string& write : writes) total += write.size();
    return total;
  }
  std::vector<std::string> writes;
};

// A piece of `length` bytes, the last of them an LF when it ends a line.
std::string piece(std::size_t length, bool endsLine, char fill = 'x') {
  std::string bytes(length, fill);
  if (endsLine && length > 0) bytes.back() = '\n';
  return bytes;
}

using Sizes = std::vector<std::size_t>;

class OutputBufferTest : public ::testing::Test {
 protected:
  void put(std::size_t length, bool endsLine) {
    put(piece(length, endsLine), endsLine);
  }
  void put(std::string_view bytes, bool endsLine) {
    buffer.put(bytes, endsLine);
    given += bytes.size();
  }
  // What the buffer holds: what it was given, less what it wrote out.
  std::size_t pending() const { return given - target.bytesWritten(); }

  RecordingTarget target;
  std::array<char, OutputBuffer::CAPACITY> bytes;
  OutputBuffer buffer{target, bytes};
  std::size_t given = 0;
};

TEST_F(OutputBufferTest, CollectsPiecesUntilFlush) {
  put("abc\n", true);
  put(" P > ", false);
  EXPECT_TRUE(target.writes.empty());
  EXPECT_EQ(pending(), 9U);
  buffer.flush();
  EXPECT_EQ(target.writes, (std::vector<std::string>{"abc\n P > "}));
  EXPECT_EQ(pending(), 0U);
}

TEST_F(OutputBufferTest, FlushWithNothingPendingWritesNothing) {
  buffer.flush();
  put("a\n", true);
  buffer.flush();
  buffer.flush();
  EXPECT_EQ(target.sizes(), (Sizes{2}));
}

TEST_F(OutputBufferTest, WritesOutAtALineEndOnce4096BytesWait) {
  put(4095, true);
  EXPECT_TRUE(target.writes.empty()) << "4095 bytes are not enough";
  put(1, true);
  EXPECT_EQ(target.sizes(), (Sizes{4096}));
  EXPECT_EQ(pending(), 0U);

  put(3000, true);
  put(3000, true);  // 6000 waiting at a line end
  EXPECT_EQ(target.sizes(), (Sizes{4096, 6000}));
}

TEST_F(OutputBufferTest, DoesNotWriteOutAfterAnOpenLine) {
  put(4095, true);
  put(" P > ", false);  // 4100 waiting, but the line is open
  EXPECT_TRUE(target.writes.empty());
  put(4000, false);
  EXPECT_TRUE(target.writes.empty());
  EXPECT_EQ(pending(), 8100U);
  put("\n", true);  // the line end writes everything out
  EXPECT_EQ(target.sizes(), (Sizes{8101}));
}

TEST_F(OutputBufferTest, APieceThatDoesNotFitWritesTheBufferOutFirst) {
  put(3000, false);
  put(3000, false);
  put(2192, false);  // fills the buffer exactly
  EXPECT_TRUE(target.writes.empty());
  put(1, false);
  EXPECT_EQ(target.sizes(), (Sizes{8192}));
  EXPECT_EQ(pending(), 1U);

  put(3000, false);
  put(3000, false);  // 6001 waiting
  put(3000, false);  // does not fit: the 6001 go first
  EXPECT_EQ(target.sizes(), (Sizes{8192, 6001}));
  EXPECT_EQ(pending(), 3000U);
}

TEST_F(OutputBufferTest, ALargePieceFindingTheBufferEmptyIsWrittenDirectly) {
  put(4097, false);
  EXPECT_EQ(target.sizes(), (Sizes{4097}));
  EXPECT_EQ(pending(), 0U);

  put(20000, true);
  EXPECT_EQ(target.sizes(), (Sizes{4097, 20000}));
  EXPECT_EQ(pending(), 0U);
}

TEST_F(OutputBufferTest, APieceOfExactly4096BytesIsCollected) {
  put(4096, false);
  EXPECT_TRUE(target.writes.empty());
  EXPECT_EQ(pending(), 4096U);
}

TEST_F(OutputBufferTest, ALargePieceIsCollectedWhenItFitsBehindOthers) {
  put(100, false);
  put(5000, false);
  EXPECT_TRUE(target.writes.empty());
  EXPECT_EQ(pending(), 5100U);
}

TEST_F(OutputBufferTest, ALargePieceAfterTheWriteOutIsWrittenDirectly) {
  put(2500, false);
  put(2500, false);
  put(6000, false);  // does not fit; after the write-out it finds it empty
  EXPECT_EQ(target.sizes(), (Sizes{5000, 6000}));
  EXPECT_EQ(pending(), 0U);
}

TEST_F(OutputBufferTest, DiscardDropsWhatIsPending) {
  put(10, true);
  buffer.discard();
  buffer.flush();
  EXPECT_TRUE(target.writes.empty());
}

// Whatever the sizes, the target receives the pieces' bytes in their order
// and never an empty write.
TEST_F(OutputBufferTest, KeepsTheOrderOfBytes) {
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245U + 12345U;
    return state >> 8;
  };
  std::string expected;
  for (int i = 0; i < 400; ++i) {
    const std::size_t length = 1 + next() % (i % 7 == 0 ? 9000 : 300);
    const bool endsLine = next() % 3 != 0;
    std::string bytes =
        piece(length, endsLine, static_cast<char>('A' + i % 26));
    expected += bytes;
    buffer.put(bytes, endsLine);
  }
  buffer.flush();
  std::string received;
  for (const std::string& write : target.writes) {
    EXPECT_FALSE(write.empty());
    received += write;
  }
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "the bytes differ";
}

}  // namespace
}  // namespace korven

namespace korven {
namespace {

// A row of the result file is a piece that ends a line.
TEST_F(OutputBufferTest, ARowIsCollected) {
  put(100, true);
  put("row,\n", true);
  EXPECT_TRUE(target.writes.empty());
  EXPECT_EQ(pending(), 105U);
  buffer.flush();
  EXPECT_EQ(target.writes.back().substr(100), "row,\n");
}

// A row that does not fit behind what waits makes the buffer be written out
// first; a row that brings 4096 bytes or more writes it out after it.
TEST_F(OutputBufferTest, ARowThatDoesNotFitWritesTheBufferOutFirst) {
  put(8000, false);
  put(200, true);
  EXPECT_EQ(target.sizes(), (Sizes{8000}));
  put(4000, true);
  EXPECT_EQ(target.sizes(), (Sizes{8000, 4200}));
}

// The result file's buffer: 64 KiB, written out only when full.
TEST(ResultBufferTest, WritesOutInPiecesOf64KiB) {
  RecordingTarget target;
  std::array<char, ResultBuffer::CAPACITY> bytes;
  ResultBuffer buffer{target, bytes};
  std::string expected;
  for (int row = 0; row < 9000; ++row) {
    const std::string line = "K" + std::to_string(row) + ",some fields,\n";
    expected += line;
    buffer.put(line, true);
  }
  buffer.flush();
  std::string received;
  for (std::size_t i = 0; i < target.writes.size(); ++i) {
    received += target.writes[i];
    if (i + 1 < target.writes.size()) {
      EXPECT_GT(target.writes[i].size(), ResultBuffer::CAPACITY - 200);
    }
  }
  EXPECT_GT(target.writes.size(), 1U);
  EXPECT_TRUE(received == expected) << "the bytes differ";
}

}  // namespace
}  // namespace korven
