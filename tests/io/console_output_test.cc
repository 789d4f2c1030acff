#include "io/console_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven {
namespace {

using testing::ScopedFakeSystemCalls;
using testing::TempFolder;

// A pipe from which the test takes what waits, so that a missing byte
// fails the test instead of hanging it.
using Pipe = testing::OpenPipe;

TEST(ConsoleOutputOnAPipeTest, WritesEachPieceAtOnce) {
  Pipe pipe;
  ASSERT_TRUE(pipe.isOpen());
  ConsoleOutput console(pipe.writeEnd());

  console.takePiece("\n", true);
  EXPECT_EQ(pipe.drain(), "\n");
  console.takePiece(" データＡ > ", false);
  EXPECT_EQ(pipe.drain(), " データＡ > ") << "the open prompt line must arrive";
  const std::string large(10000, 'x');
  console.takePiece(large, false);
  EXPECT_EQ(pipe.drain(), large);
}

TEST(ConsoleOutputOnAPipeTest, MakesOneWritePerPiece) {
  Pipe pipe;
  ASSERT_TRUE(pipe.isOpen());
  ScopedFakeSystemCalls fake;
  std::vector<std::string> writes;
  fake.calls.onWrite = [&](int fd, const void* bytes,
                           size_t count) -> std::optional<ssize_t> {
    if (fd == pipe.writeEnd()) {
      writes.emplace_back(static_cast<const char*>(bytes), count);
    }
    return std::nullopt;  // the real write goes ahead
  };
  ConsoleOutput console(pipe.writeEnd());
  console.takePiece("abc\n", true);
  console.takePiece("de", false);
  EXPECT_EQ(writes, (std::vector<std::string>{"abc\n", "de"}));
  EXPECT_EQ(pipe.drain(), "abc\nde");
}

TEST(ConsoleOutputOnAPipeTest, RepeatsPartialAndInterruptedWrites) {
  Pipe pipe;
  ASSERT_TRUE(pipe.isOpen());
  ScopedFakeSystemCalls fake;
  int calls = 0;
  fake.calls.onWrite = [&](int fd, const void* bytes,
                           size_t count) -> std::optional<ssize_t> {
    if (fd != pipe.writeEnd()) return std::nullopt;
    if (++calls == 2) {
      errno = EINTR;
      return -1;
    }
    return testing::writeDescriptor(fd, bytes, std::min<size_t>(count, 3));
  };
  ConsoleOutput console(pipe.writeEnd());
  console.takePiece("0123456789\n", true);
  EXPECT_EQ(pipe.drain(), "0123456789\n");
  EXPECT_GT(calls, 4);
}

TEST(ConsoleOutputOnAPipeTest, AFailedWriteIsNotReportedAndTheRunGoesOn) {
  Pipe pipe;
  ASSERT_TRUE(pipe.isOpen());
  ScopedFakeSystemCalls fake;
  bool failing = true;
  fake.calls.onWrite = [&](int fd, const void*,
                           size_t) -> std::optional<ssize_t> {
    if (fd != pipe.writeEnd() || !failing) return std::nullopt;
    errno = ENOSPC;
    return -1;
  };
  ConsoleOutput console(pipe.writeEnd());
  console.takePiece("lost\n", true);
  failing = false;
  console.takePiece("kept\n", true);
  EXPECT_EQ(pipe.drain(), "kept\n");
}

// When the kind of the output cannot be learned, each piece is written at
// once, as on a terminal.
TEST(ConsoleOutputUnknownKindTest, WritesEachPieceAtOnce) {
  int closedFd = -1;  // fstat on it fails
  {
    Pipe pipe;
    ASSERT_TRUE(pipe.isOpen());
    closedFd = pipe.writeEnd();
  }
  ScopedFakeSystemCalls fake;
  std::vector<std::string> writes;
  fake.calls.onWrite = [&](int fd, const void* bytes,
                           size_t count) -> std::optional<ssize_t> {
    if (fd != closedFd) return std::nullopt;
    writes.emplace_back(static_cast<const char*>(bytes), count);
    return static_cast<ssize_t>(count);
  };
  ConsoleOutput console(closedFd);
  console.takePiece(" P > ", false);
  EXPECT_EQ(writes, (std::vector<std::string>{" P > "}));
}

class ConsoleOutputOnAFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = testing::createEmpty(folder_.pathOf("console.txt"));
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) testing::closeDescriptor(fd_);
  }
  std::string contents() const { return folder_.read("console.txt"); }

  TempFolder folder_;
  int fd_ = -1;
};

TEST_F(ConsoleOutputOnAFileTest, CollectsUntilFlush) {
  ConsoleOutput console(fd_);
  console.takePiece("\n", true);
  console.takePiece(" データＡ > ", false);
  console.takePiece("\n", true);
  console.takePiece("          → done\n", true);
  EXPECT_EQ(contents(), "");
  console.flush();
  EXPECT_EQ(contents(), "\n データＡ > \n          → done\n");
}

TEST_F(ConsoleOutputOnAFileTest, WritesOutAtALineEndOnceEnoughWaits) {
  ConsoleOutput console(fd_);
  const std::string line = std::string(4095, 'x') + "\n";
  console.takePiece(line, true);
  EXPECT_EQ(contents(), line);
  console.takePiece(" P > ", false);
  EXPECT_EQ(contents(), line);
  console.flush();
  EXPECT_EQ(contents(), line + " P > ");
}

}  // namespace
}  // namespace korven
