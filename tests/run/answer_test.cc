#include "run/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/program_runner.h"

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

// The same answers read as shell words where they are not ones, and the
// shell words of a terminal's paste, read as either.
struct QuotingCase {
  const char* name;
  std::string answer;
  std::string asShellWord;
  std::string asEnclosingPair;
};

void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.name; }

const QuotingCase QUOTING_CASES[] = {
    {"QuoteInside", R"('/home/t/it'\''s 名簿.csv')", "/home/t/it's 名簿.csv",
     R"(/home/t/it'\''s 名簿.csv)"},
    {"TwoQuotesInside", R"('a'\''b'\''c.csv')", "a'b'c.csv",
     R"(a'\''b'\''c.csv)"},
    {"QuotesAtBothEnds", R"(''\''a.csv'\''')", "'a.csv'", R"('\''a.csv'\'')"},
    {"EscapedQuotesOnly", R"(''\'''\''')", "''", R"('\'''\'')"},
    {"TerminalsBlankAfterTheWord", R"('/t/it'\''s.csv' )", "/t/it's.csv",
     R"(/t/it'\''s.csv)"},
    {"BlanksAtTheEndInside", R"('it'\''s.csv  ')", "it's.csv",
     R"(it'\''s.csv)"},
    {"PlainSingleQuotes", "'/home/t/点数.csv'", "/home/t/点数.csv",
     "/home/t/点数.csv"},
    // Not one shell word: read as before.
    {"LoneQuoteInside", "'it's.csv'", "it's.csv", "it's.csv"},
    {"EscapeCutShort", R"('it'\'s.csv')", R"(it'\'s.csv)", R"(it'\'s.csv)"},
    {"TwoWords", "'a.csv' 'b.csv'", "a.csv' 'b.csv", "a.csv' 'b.csv"},
    {"DoubleQuotesAreNoShellWord", R"("it'\''s.csv")", R"(it'\''s.csv)",
     R"(it'\''s.csv)"},
    {"NotQuoted", R"(it'\''s.csv)", R"(it'\''s.csv)", R"(it'\''s.csv)"},
    {"BlankBeforeTheWord", R"( 'it'\''s.csv')", R"( 'it'\''s.csv')",
     R"( 'it'\''s.csv')"},
};

class AnswerQuotes : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(AnswerQuotes, ReadShellWordsOnlyWhereAsked) {
  const QuotingCase& c = GetParam();
  for (const auto& [quoting, expected] :
       {std::pair{AnswerQuoting::ShellWords, c.asShellWord},
        std::pair{AnswerQuoting::EnclosingPair, c.asEnclosingPair}}) {
    std::string buffer = c.answer;
    buffer.resize(120, ' ');
    EXPECT_EQ(nameInAnswer(buffer, quoting), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerQuotes,
                         ::testing::ValuesIn(QUOTING_CASES),
                         [](const auto& info) { return info.param.name; });

// Linux and the other POSIX systems read a terminal's paste; Windows keeps
// its reading of names.
TEST(AnswerQuotes, FollowTheSystem) {
  EXPECT_EQ(answerQuotingOfThisSystem() == AnswerQuoting::ShellWords,
            testing::readsShellWords());
}

}  // namespace
}  // namespace korven
