#include "run/answer.h"

#include <gtest/gtest.h>

#include <string>

namespace korven {
namespace {

struct AnswerCase {
  const char* name;
  std::string answer;  // as typed, before the blanks that fill the buffer
  std::string fileName;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

const AnswerCase ANSWER_CASES[] = {
    {"Plain", "a.csv", "a.csv"},
    {"TrailingBlanksDropped", "a.csv   ", "a.csv"},
    {"LeadingBlanksKept", "  a.csv", "  a.csv"},
    {"DoubleQuotes", "\"C:\\名簿 1.csv\"", "C:\\名簿 1.csv"},
    {"SingleQuotes", "'/home/t/点数.csv'", "/home/t/点数.csv"},
    {"BlanksAfterTheClosingQuote", "\"a.csv\"   ", "a.csv"},
    {"BlanksInsideTheQuotesAtTheEnd", "\"a.csv  \"", "a.csv"},
    {"BlanksInsideTheQuotesAtTheStart", "\"  a.csv\"", "  a.csv"},
    {"OnlyOnePairGoes", "\"\"a.csv\"\"", "\"a.csv\""},
    {"BlankBeforeTheQuoteKeepsIt", " \"a.csv\"", " \"a.csv\""},
    {"TabAfterTheQuoteKeepsIt", "\"a.csv\"\t", "\"a.csv\"\t"},
    {"MixedQuotesKept", "\"a.csv'", "\"a.csv'"},
    {"OneQuoteAloneKept", "\"", "\""},
    {"TwoQuotesGiveTheEmptyName", "\"\"", ""},
    {"QuoteInsideKept", "a\"b.csv", "a\"b.csv"},
    {"Empty", "", ""},
};

class AnswerName : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerName, DropsBlanksAtTheEndAndOneEnclosingPairOfQuotes) {
  const AnswerCase& c = GetParam();
  std::string buffer = c.answer;
  buffer.resize(120, ' ');
  EXPECT_EQ(nameInAnswer(buffer), c.fileName);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerName, ::testing::ValuesIn(ANSWER_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korven
