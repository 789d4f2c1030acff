#include "io/files.h"
#include "dataset/limits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "support/test_system.h"

namespace korven {
namespace {

using testing::descriptorOf;
using testing::identityOfPath;
using testing::isInheritable;
using testing::ScopedFakeSystemCalls;
using testing::TempFolder;

// A name as the console delivers it: padded with blanks to a whole line.
std::string answerOf(const std::string& name) {
  std::string answer = name;
  answer.resize(LINE_WIDTH, ' ');
  return answer;
}

// This process's descriptor open on the file `path` names, or -1.
int descriptorOf(const std::string& path) {
  const FileIdentity file = identityOfPath(path);
  return file == FileIdentity{} ? -1 : descriptorOf(file);
}

// The working directory, changed for one test.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& path)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(old_); }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path old_;
};

struct PathCase {
  const char* name;
  std::string bytes;
  std::string path;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase PATH_CASES[] = {
    {"TrailingBlanksRemoved", "a.csv   ", "a.csv"},
    {"LeadingBlanksKept", "  a.csv  ", "  a.csv"},
    {"InnerBlanksKept", "my data.csv ", "my data.csv"},
    {"TrailingTabKept", "a.csv\t  ", "a.csv\t"},
    {"CutAtANul", std::string("ab\0cd", 5), "ab"},
    {"CutAtANulBeforeBlanks", std::string("ab\0   ", 6), "ab"},
    {"NulFirst", std::string("\0abc", 4), ""},
    {"AllBlank", std::string(80, ' '), ""},
    {"Empty", "", ""},
    {"WholeLine", std::string(80, 'x'), std::string(80, 'x')},
    {"LongestResultName", std::string(90, 'r'), std::string(90, 'r')},
    {"BytesUnconverted", "\xE3\x81\x82\xFF.csv", "\xE3\x81\x82\xFF.csv"},
};

class PathOfName : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathOfName, KeepsTheBytesOfTheName) {
  const PathCase& c = GetParam();
  const Path path(c.bytes);
  EXPECT_EQ(std::string(path.view()), c.path);
  EXPECT_EQ(std::string(path.c_str()), c.path) << "a terminated copy";
}

INSTANTIATE_TEST_SUITE_P(Cases, PathOfName, ::testing::ValuesIn(PATH_CASES),
                         [](const auto& info) { return info.param.name; });

// A temporary folder and a data file's channel, closed at the end of each
// test.
class FilesTest : public ::testing::Test {
 protected:
  void TearDown() override { closeChannel(data); }
  std::string pathOf(const std::string& name) const {
    return folder.pathOf(name);
  }
  std::optional<Failure> openData(const std::string& name) {
    return openDataFile(data, answerOf(pathOf(name)));
  }
  // An opening refused by the system with `error`, on the file `name` in
  // the folder.
  void expectRefused(const std::optional<Failure>& failure,
                     const std::string& name, int error) const {
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, Failure::Step::Opening);
    EXPECT_EQ(failure->why, Failure::Why::System);
    EXPECT_EQ(failure->file, pathOf(name));
    EXPECT_EQ(failure->error, error)
        << std::strerror(failure->error) << " for " << std::strerror(error);
  }

  TempFolder folder;
  DataFile data;
};

// --- Data files -----------------------------------------------------------

using DataFileOpening = FilesTest;

TEST_F(DataFileOpening, AMissingFileIsRefused) {
  expectRefused(openData("missing.csv"), "missing.csv", ENOENT);
  EXPECT_FALSE(data.isOpen());
}

TEST_F(DataFileOpening, AnEmptyNameIsRefused) {
  const auto failure = openDataFile(data, std::string(80, ' '));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->file, "");
  EXPECT_EQ(failure->error, ENOENT);
}

TEST_F(DataFileOpening, ADirectoryIsRefused) {
  folder.makeFolders("folder.csv");
  expectRefused(openData("folder.csv"), "folder.csv", EISDIR);
}

// The status of a file just opened cannot be learned: the opening fails
// with the system's reason, and the descriptor is not kept.
TEST_F(DataFileOpening, ARefusedStatusIsRefused) {
  folder.write("a.csv", "K1\n");
  ScopedFakeSystemCalls fake;
  fake.calls.onFstat = [](int) -> std::optional<int> {
    errno = EIO;
    return -1;
  };
  expectRefused(openData("a.csv"), "a.csv", EIO);
  EXPECT_EQ(descriptorOf(pathOf("a.csv")), -1) << "the descriptor is closed";
}

TEST_F(DataFileOpening, OpensForReadingOnlyAndKeepsTheDescriptorToItself) {
  folder.write("a.csv", "k1,v\n");
  ScopedFakeSystemCalls fake;
  std::vector<OpenMode> modes;
  fake.calls.onOpen = [&](const char*, OpenMode given) -> std::optional<int> {
    modes.push_back(given);
    return std::nullopt;
  };
  ASSERT_FALSE(openData("a.csv"));
  EXPECT_EQ(modes, std::vector<OpenMode>{OpenMode::Read})
      << "read only: never created, never cut";
  const int fd = descriptorOf(pathOf("a.csv"));
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(isInheritable(fd));

  closeChannel(data);
  EXPECT_EQ(descriptorOf(pathOf("a.csv")), -1) << "closing releases the file";
  EXPECT_EQ(folder.read("a.csv"), "k1,v\n");
}

// The path is taken relative to the working directory, byte for byte.
TEST_F(DataFileOpening, ANameKeepsLeadingBlanksAndATrailingTab) {
  const bool tabs = testing::hasControlCharactersInNames();
  std::vector<std::pair<std::string, std::string>> files = {
      {"a.csv", "plain"}, {"  a.csv", "blanks"}};
  if (tabs) files.emplace_back("a.csv\t", "tab");
  for (const auto& [name, content] : files) folder.write(name, content + "\n");
  const ScopedWorkingDirectory inFolder(folder.path());
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(openDataFile(data, answerOf(name)));
    EXPECT_EQ(data.path(), name);
    LineBuffer line;
    ASSERT_EQ(data.reader().readLine(line).status, ReadStatus::Line);
    EXPECT_EQ(std::string(line.data(), line.size()), answerOf(content));
    closeChannel(data);
  }
  if (!tabs) GTEST_SKIP() << "no tab in a file's name here; blanks checked";
}

// --- Standard descriptors ---------------------------------------------------

TEST(StandardStreams, AClosedOneIsOpenedOnTheNullDevice) {
  testing::ClosedStream closed(STANDARD_INPUT);
  const std::optional<Failure> failure = openMissingStandardStreams();
  const bool onNull = testing::isOnNullDevice(STANDARD_INPUT);
  closed.restore();
  EXPECT_FALSE(failure);
  EXPECT_TRUE(onNull);
}

TEST(StandardStreams, ANullDeviceThatCannotBeOpenedFails) {
  ScopedFakeSystemCalls fake;
  fake.calls.onCheckDescriptor = [](int fd) -> std::optional<int> {
    if (fd != STANDARD_INPUT) return std::nullopt;
    errno = EBADF;
    return -1;
  };
  fake.calls.onOpen = [](const char*, OpenMode) -> std::optional<int> {
    errno = EMFILE;
    return -1;
  };
  const std::optional<Failure> failure = openMissingStandardStreams();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, Failure::Step::Opening);
  EXPECT_EQ(failure->error, EMFILE);
  EXPECT_EQ(failure->file, NULL_DEVICE);
  EXPECT_FALSE(failure->quotesPath) << "the reason stands alone";
}

// The check for one file on two channels asks for the status of the path
// being opened; when the system cannot give it, the path names no file
// that could be open, and the opening goes on.
TEST_F(DataFileOpening, ARefusedPathStatusIsNoConflict) {
  folder.write("a.csv", "K1\n");
  folder.write("b.csv", "K2\n");
  DataFile other;
  ASSERT_FALSE(openDataFile(other, answerOf(pathOf("a.csv"))));
  ScopedFakeSystemCalls fake;
  int asked = 0;
  fake.calls.onStat = [&](const char*) -> std::optional<int> {
    ++asked;
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(openDataFile(data, answerOf(pathOf("b.csv")), &other));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(data.isOpen());
  closeChannel(other);
}

}  // namespace
}  // namespace korven
