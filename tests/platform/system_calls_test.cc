#include "platform/system_calls.h"
#include "platform/unicode_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_runner.h"

namespace korven {
namespace {

// The UTF-8 given for console reads of the UTF-16 pieces in `reads`.
std::string decoded(const std::vector<std::u16string>& reads) {
  Utf16ToUtf8 decoder;
  std::string text;
  for (const std::u16string& units : reads) {
    std::string out(Utf16ToUtf8::maxBytesFor(units.size()), '\0');
    out.resize(decoder.convert(units, out));
    text += out;
  }
  return text;
}

struct DecodeCase {
  const char* name;
  std::vector<std::u16string> reads;
  std::string utf8;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class ConsoleTextDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ConsoleTextDecoding, GivesTheUtf8OfWhatWasTyped) {
  EXPECT_EQ(decoded(GetParam().reads), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ConsoleTextDecoding,
    ::testing::Values(
        DecodeCase{"AsciiWithItsLineEnd", {u"a.csv\r\n"}, "a.csv\r\n"},
        DecodeCase{"TwoByteCharacter", {u"\u00e9"}, "\xC3\xA9"},
        DecodeCase{"JapaneseName",
                   {u"データＡ.csv\r\n"},
                   "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xEF\xBC\xA1.csv\r\n"},
        DecodeCase{"SurrogatePair", {u"\U0002000B"}, "\xF0\xA0\x80\x8B"},
        DecodeCase{"SurrogatePairAcrossTwoReads",
                   {u"x\xD840", u"\xDC0By"},
                   "x\xF0\xA0\x80\x8By"},
        DecodeCase{"HighSurrogateWithoutItsPair",
                   {u"\xD840", u"a"},
                   "\xEF\xBF\xBD"
                   "a"},
        DecodeCase{"LowSurrogateAlone",
                   {u"\xDC0B"
                    "b"},
                   "\xEF\xBF\xBD"
                   "b"},
        DecodeCase{"LargestBmpCharacter", {u"\uFFFF"}, "\xEF\xBF\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

// The room a read needs: every unit of a read may take three bytes.
TEST(ConsoleTextDecoding, NeverWritesMoreThanItsRoom) {
  Utf16ToUtf8 decoder;
  std::u16string held = u"\xD840";
  std::string out(Utf16ToUtf8::maxBytesFor(held.size()), '\0');
  EXPECT_EQ(decoder.convert(held, out), 0U) << "half a pair waits";
  const std::u16string units(100, u'\uFFFF');
  out.assign(Utf16ToUtf8::maxBytesFor(units.size()), '\0');
  EXPECT_EQ(decoder.convert(units, out), 3U + 300U)
      << "the held half becomes U+FFFD, then 100 three-byte characters";
}

// Two openings of one file, as two runs would have: the second cannot take
// the lock until the first has closed the file.
TEST(ResultFileLock, KeepsOutAnotherOpeningUntilTheFileIsClosed) {
  const testing::TempFolder folder;
  folder.write("out.csv", "old\n");
  const std::string path = folder.pathOf("out.csv");
  SystemCalls& calls = systemCalls();
  const int first = calls.open(path.c_str(), OpenMode::ReadWriteCreate);
  const int second = calls.open(path.c_str(), OpenMode::ReadWriteCreate);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(calls.lockExclusive(first), 0);
  errno = 0;
  EXPECT_EQ(calls.lockExclusive(second), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  const char bytes[] = "new\n";
  EXPECT_EQ(calls.write(first, bytes, 4), 4) << "the holder writes on";
  EXPECT_EQ(calls.close(first), 0);
  EXPECT_EQ(calls.lockExclusive(second), 0) << "released with its close";
  EXPECT_EQ(calls.close(second), 0);
  EXPECT_EQ(folder.read("out.csv"), "new\n");
}

TEST(Descriptors, AreKnownOpenOrClosed) {
  const testing::TempFolder folder;
  folder.write("file", "x");
  SystemCalls& calls = systemCalls();
  const int fd = calls.open(folder.pathOf("file").c_str(), OpenMode::Read);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(calls.checkDescriptor(fd), 0);
  EXPECT_EQ(calls.isTerminal(fd), 0) << "a file is no terminal";
  ASSERT_EQ(calls.close(fd), 0);
  errno = 0;
  EXPECT_EQ(calls.checkDescriptor(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(FileStatus, TellsFilesFromFoldersAndKnowsTheirIdentity) {
  const testing::TempFolder folder;
  folder.write("file", "12345");
  SystemCalls& calls = systemCalls();
  FileStatus status;
  ASSERT_EQ(calls.stat(folder.pathOf("file").c_str(), &status), 0);
  EXPECT_EQ(status.kind, FileKind::Regular);
  EXPECT_EQ(status.size, 5);
  const FileIdentity file = status.identity;
  EXPECT_NE(file, FileIdentity{});
  ASSERT_EQ(calls.stat(folder.path().c_str(), &status), 0);
  EXPECT_EQ(status.kind, FileKind::Directory);
  EXPECT_NE(status.identity, file);
  const int fd = calls.open(folder.pathOf("file").c_str(), OpenMode::Read);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(calls.fstat(fd, &status), 0);
  EXPECT_EQ(status.identity, file) << "the open file is the named one";
  calls.close(fd);
}

// The calls that work inside a folder take UTF-8 names there: a file made
// exclusively, its status, a rename that replaces and one that does not,
// and a removal.
TEST(InAFolder, MakesNamesRemovesAndRenamesItsFiles) {
  const testing::TempFolder folder;
  SystemCalls& calls = systemCalls();
  folder.write("結果.csv", "old\n");
  const int at = calls.openFolder(folder.pathOf("結果.csv").c_str());
  ASSERT_GE(at, 0);
  EXPECT_LT(calls.createIn(at, "結果.csv", false), 0) << "the name is taken";
  EXPECT_EQ(errno, EEXIST);
  const int fd = calls.createIn(at, "新.tmp", true);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(calls.write(fd, "new\n", 4), 4);
  ASSERT_EQ(calls.keepFile(fd), 0);
  FileStatus made;
  ASSERT_EQ(calls.fstat(fd, &made), 0);
  ASSERT_EQ(calls.close(fd), 0);
  FileStatus named;
  ASSERT_EQ(calls.statIn(at, "新.tmp", &named), 0);
  EXPECT_EQ(named.identity, made.identity);
  if (testing::hasFileModes()) {
    EXPECT_EQ(named.permissions, 0600U);
  }
  EXPECT_NE(calls.renameIn(at, "新.tmp", "結果.csv", false), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(folder.read("結果.csv"), "old\n");
  ASSERT_EQ(calls.renameIn(at, "新.tmp", "結果.csv", true), 0);
  EXPECT_EQ(folder.read("結果.csv"), "new\n");
  EXPECT_FALSE(folder.exists("新.tmp"));
  ASSERT_EQ(calls.renameIn(at, "結果.csv", "別.csv", false), 0);
  EXPECT_EQ(folder.read("別.csv"), "new\n");
  EXPECT_EQ(calls.syncFolder(at), 0);
  EXPECT_EQ(calls.unlinkIn(at, "別.csv"), 0);
  EXPECT_FALSE(folder.exists("別.csv"));
  EXPECT_NE(calls.statIn(at, "別.csv", &named), 0);
  EXPECT_EQ(errno, ENOENT);
  calls.close(at);
}

}  // namespace
}  // namespace korven
