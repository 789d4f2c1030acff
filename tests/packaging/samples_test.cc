// The sample data of the Windows package (doc/サンプル/, code page 932 with
// CR LF line ends, as a spreadsheet saves CSV on a Japanese Windows) is the
// data of examples/ (UTF-8, LF): tools/make-samples.py writes it, and these
// tests keep the two from drifting apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "encoding/text_encoding.h"
#include "support/program_runner.h"

namespace korven {
namespace {

const std::string SOURCE_DIR = KORVEN_SOURCE_DIR;

// The whole file, which must be there and hold something.
std::string sourceFile(const std::string& path) {
  const std::string bytes = testing::readFile(SOURCE_DIR + "/" + path);
  EXPECT_FALSE(bytes.empty()) << path << " is missing or empty";
  return bytes;
}

// `utf8` in code page 932, every LF written as CR LF.
std::optional<std::string> asSpreadsheetSavesIt(std::string_view utf8) {
  std::string converted(utf8.size(), '\0');
  const std::optional<std::size_t> length = toCodePage932(utf8, converted);
  if (!length) return std::nullopt;
  converted.resize(*length);
  std::string withCrLf;
  for (const char byte : converted) {
    if (byte == '\n') withCrLf += '\r';
    withCrLf += byte;
  }
  return withCrLf;
}

class Sample : public ::testing::TestWithParam<const char*> {};

TEST_P(Sample, IsUtf8WithLfLineEndsInExamples) {
  const std::string utf8 = sourceFile(std::string("examples/") + GetParam());
  EXPECT_TRUE(isValidUtf8(utf8));
  EXPECT_FALSE(utf8.starts_with("\xEF\xBB\xBF")) << "no byte order mark";
  EXPECT_EQ(utf8.find('\r'), std::string::npos) << "LF line ends only";
  EXPECT_TRUE(utf8.ends_with("\n")) << "the last line ends too";
}

TEST_P(Sample, InThePackageIsTheExampleInCodePage932WithCrLf) {
  const std::string utf8 = sourceFile(std::string("examples/") + GetParam());
  const std::string packaged =
      sourceFile(std::string("doc/サンプル/") + GetParam());
  const std::optional<std::string> expected = asSpreadsheetSavesIt(utf8);
  ASSERT_TRUE(expected.has_value())
      << "a character of the example has no code in code page 932";
  EXPECT_TRUE(packaged == *expected)
      << "doc/サンプル/" << GetParam()
      << " differs from its example: run tools/make-samples.py";
}

INSTANTIATE_TEST_SUITE_P(Packaging, Sample,
                         ::testing::Values("名簿.csv", "点数.csv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Roster"
                                                              : "Scores");
                         });

}  // namespace
}  // namespace korven
