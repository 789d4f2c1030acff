#include "format/free_form_output.h"
#include "dataset/limits.h"
#include "support/recording_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace korven {
namespace {

using testing::Piece;
using testing::RecordingSink;

const std::string NAME_80 =
    "a.csv" +
    std::string(75, ' ');  // a data file name as a LineBuffer holds it

struct FreeFormCase {
  std::string name;
  std::vector<FormatValue> items;
  std::string line;  // without its LF
};

class FreeFormLineTest : public ::testing::TestWithParam<FreeFormCase> {};

TEST_P(FreeFormLineTest, IsOnePieceEndingWithOneLF) {
  const FreeFormCase& c = GetParam();
  RecordingSink sink;
  writeFreeFormLine(sink, c.items);
  ASSERT_EQ(sink.pieces.size(), 1U);
  EXPECT_TRUE(sink.pieces[0].endsLine);
  const std::string& bytes = sink.pieces[0].bytes;
  EXPECT_EQ(bytes, c.line + "\n");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, FreeFormLineTest,
    ::testing::Values(
        FreeFormCase{"OneText",
                     {FormatValue::of("[KORVEN DATA FILE @ 200615]")},
                     " [KORVEN DATA FILE @ 200615]"},
        FreeFormCase{"TextsBackToBack",
                     {FormatValue::of("データＡ： "), FormatValue::of(NAME_80)},
                     " データＡ： " + NAME_80},
        FreeFormCase{"TrailingBlanksOfTheFirstTextKept",
                     {FormatValue::of("ab  "), FormatValue::of("cd")},
                     " ab  cd"},
        FreeFormCase{"TextThenFive",
                     {FormatValue::of("NREAD of A  > "), FormatValue::of(5)},
                     " NREAD of A  >  " + std::string(10, ' ') + "5"},
        FreeFormCase{"TextThen2999",
                     {FormatValue::of("NREAD of A  > "), FormatValue::of(2999)},
                     " NREAD of A  >  " + std::string(7, ' ') + "2999"},
        FreeFormCase{"TextThenZero",
                     {FormatValue::of("NREAD of A  > "), FormatValue::of(0)},
                     " NREAD of A  >  " + std::string(10, ' ') + "0"},
        FreeFormCase{"NegativeSignInFrontOfTheDigits",
                     {FormatValue::of("n"), FormatValue::of(-42)},
                     " n " + std::string(8, ' ') + "-42"},
        FreeFormCase{"MostNegativeFillsTheField",
                     {FormatValue::of("n"), FormatValue::of(INT32_MIN)},
                     " n -2147483648"},
        FreeFormCase{
            "MostPositive", {FormatValue::of(INT32_MAX)}, "  2147483647"},
        FreeFormCase{"IntegerThenText",
                     {FormatValue::of(5), FormatValue::of("rows")},
                     " " + std::string(10, ' ') + "5 rows"},
        FreeFormCase{
            "IntegerThenInteger",
            {FormatValue::of(1), FormatValue::of(-2)},
            " " + std::string(10, ' ') + "1 " + std::string(9, ' ') + "-2"}),
    [](const auto& info) { return info.param.name; });

// The byte counts that the header block of the result file relies on.
TEST(FreeFormLineLengthTest, MatchesTheCountedExamples) {
  const std::string label = "データＡ： ";
  ASSERT_EQ(label.size(), 16U);
  ASSERT_EQ(NAME_80.size(), 80U);
  RecordingSink sink;
  const FormatValue named[] = {FormatValue::of(label),
                               FormatValue::of(NAME_80)};
  writeFreeFormLine(sink, named);
  const FormatValue counted[] = {FormatValue::of("NREAD of A  > "),
                                 FormatValue::of(2999)};
  writeFreeFormLine(sink, counted);
  ASSERT_EQ(sink.pieces.size(), 2U);
  EXPECT_EQ(sink.pieces[0].bytes.size(), 97U + 1);
  EXPECT_EQ(sink.pieces[1].bytes.size(), 27U + 1);
}

}  // namespace
}  // namespace korven
