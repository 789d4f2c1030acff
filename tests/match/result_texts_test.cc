#include "match/result_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "support/program_runner.h"

namespace korven {
namespace {

using E = TextEncoding;

// The forms a result can take, as this test tells them apart.
enum class Form { Utf8, Utf8WithMark, CodePage932 };

const char* nameOf(Form form) {
  switch (form) {
    case Form::Utf8:
      return "UTF-8";
    case Form::Utf8WithMark:
      return "UTF-8 with a byte order mark";
    case Form::CodePage932:
      return "code page 932";
  }
  return "?";
}

// データＡ： in code page 932, written out by hand.
const std::string CP932_NAME_A_LABEL =
    "\x83\x66\x81\x5B\x83\x5E\x82\x60\x81\x46 ";

Form formOf(const ResultTexts& texts) {
  if (!texts.byteOrderMark.empty()) return Form::Utf8WithMark;
  return texts.nameALabel == CP932_NAME_A_LABEL ? Form::CodePage932
                                                : Form::Utf8;
}

struct FormCase {
  const char* name;
  E encodingA;
  E encodingB;
  bool markA;
  bool markB;
  Form form;  // with the rule MarkedData (Linux)
  // With the rule AllButCodePage932Data (Windows): a mark on every result
  // but one in code page 932.
  Form formMarkingAll;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

const FormCase FORM_CASES[] = {
    {"ShiftJisBoth", E::ShiftJis, E::ShiftJis, false, false, Form::CodePage932,
     Form::CodePage932},
    {"ShiftJisAndAscii", E::ShiftJis, E::Ascii, false, false, Form::CodePage932,
     Form::CodePage932},
    {"AsciiAndShiftJis", E::Ascii, E::ShiftJis, false, false, Form::CodePage932,
     Form::CodePage932},
    {"ShiftJisAndMarkedAscii", E::ShiftJis, E::Ascii, false, true,
     Form::CodePage932, Form::CodePage932},
    // Shift_JIS beside UTF-8: the texts as if both sets had A's encoding,
    // so that the roster's names read right.
    {"ShiftJisAndUtf8", E::ShiftJis, E::Utf8, false, false, Form::CodePage932,
     Form::CodePage932},
    {"ShiftJisAndMarkedUtf8", E::ShiftJis, E::Utf8, false, true,
     Form::CodePage932, Form::CodePage932},
    {"Utf8AndShiftJis", E::Utf8, E::ShiftJis, false, false, Form::Utf8,
     Form::Utf8WithMark},
    {"MarkedUtf8AndShiftJis", E::Utf8, E::ShiftJis, true, false,
     Form::Utf8WithMark, Form::Utf8WithMark},
    {"ShiftJisAndUnknown", E::ShiftJis, E::Unknown, false, false, Form::Utf8,
     Form::Utf8WithMark},
    {"UnknownAndShiftJis", E::Unknown, E::ShiftJis, false, false, Form::Utf8,
     Form::Utf8WithMark},
    {"MarkedUtf8AndAscii", E::Utf8, E::Ascii, true, false, Form::Utf8WithMark,
     Form::Utf8WithMark},
    {"AsciiAndMarkedAscii", E::Ascii, E::Ascii, false, true, Form::Utf8WithMark,
     Form::Utf8WithMark},
    {"MarkedUnknown", E::Unknown, E::Utf8, true, false, Form::Utf8WithMark,
     Form::Utf8WithMark},
    {"Utf8Both", E::Utf8, E::Utf8, false, false, Form::Utf8,
     Form::Utf8WithMark},
    {"AsciiBoth", E::Ascii, E::Ascii, false, false, Form::Utf8,
     Form::Utf8WithMark},
    {"UnknownBoth", E::Unknown, E::Unknown, false, false, Form::Utf8,
     Form::Utf8WithMark},
};

class ResultTextsForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(ResultTextsForm, FollowsTheDataSetsEncodings) {
  const FormCase& c = GetParam();
  auto sets = std::make_unique<DataSets>();
  DataSet& a = (*sets)[DataSetId::A];
  DataSet& b = (*sets)[DataSetId::B];
  a.encoding = c.encodingA;
  b.encoding = c.encodingB;
  a.byteOrderMark = c.markA;
  b.byteOrderMark = c.markB;
  auto room = std::make_unique<CodePage932Room>();
  for (const auto& [rule, form] :
       {std::pair{MarkRule::MarkedData, c.form},
        std::pair{MarkRule::AllButCodePage932Data, c.formMarkingAll}}) {
    SCOPED_TRACE(rule == MarkRule::MarkedData ? "MarkedData"
                                              : "AllButCodePage932Data");
    const ResultTexts texts =
        resultTextsFor(a, b, "a.csv", "b.csv", "b.KORVEN.csv", *room, rule);
    EXPECT_STREQ(nameOf(formOf(texts)), nameOf(form));
    EXPECT_EQ(texts.nameA, "a.csv");
    EXPECT_EQ(texts.nameB, "b.csv");
    EXPECT_EQ(texts.resultName, "b.KORVEN.csv");
  }
}

// Windows marks every result in UTF-8; Linux only those of marked data.
TEST(ResultTextsForm, FollowTheRuleOfTheSystem) {
  EXPECT_EQ(markRuleOfThisSystem() == MarkRule::AllButCodePage932Data,
            testing::marksEveryUtf8Result());
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultTextsForm,
                         ::testing::ValuesIn(FORM_CASES),
                         [](const auto& info) { return info.param.name; });

class ResultTextsNames : public ::testing::Test {
 protected:
  ResultTexts textsFor(std::string_view nameA, std::string_view nameB,
                       std::string_view resultName,
                       MarkRule rule = MarkRule::MarkedData) {
    DataSet& a = (*sets)[DataSetId::A];
    DataSet& b = (*sets)[DataSetId::B];
    a.encoding = E::ShiftJis;
    b.encoding = E::ShiftJis;
    return resultTextsFor(a, b, nameA, nameB, resultName, *room, rule);
  }
  std::unique_ptr<DataSets> sets = std::make_unique<DataSets>();
  std::unique_ptr<CodePage932Room> room = std::make_unique<CodePage932Room>();
};

// Names typed in UTF-8 become code page 932; a name in other bytes (typed
// into a file in Shift_JIS, say) is written as it was typed.
TEST_F(ResultTextsNames, ConvertsUtf8NamesAndKeepsOthers) {
  const std::string typedInShiftJis = "\x93\x5F\x90\x94.csv";
  const ResultTexts texts =
      textsFor("名簿.csv", typedInShiftJis, "点数.KORVEN.csv");
  EXPECT_EQ(formOf(texts), Form::CodePage932);
  EXPECT_EQ(texts.nameA, "\x96\xBC\x95\xEB.csv");
  EXPECT_EQ(texts.nameB, typedInShiftJis);
  EXPECT_EQ(texts.resultName, "\x93\x5F\x90\x94.KORVEN.csv");
  EXPECT_EQ(texts.unmatchedLabel.size(), 42U);
}

// Half of the file in one encoding and half in another would garble it:
// one name that code page 932 cannot hold keeps everything in UTF-8, and
// without a mark, as the data is Shift_JIS: with either rule, since a mark
// would have a spreadsheet read every row in UTF-8.
TEST_F(ResultTextsNames, ANameCodePage932LacksKeepsEverythingInUtf8) {
  for (const MarkRule rule :
       {MarkRule::MarkedData, MarkRule::AllButCodePage932Data}) {
    for (const auto& [nameA, nameB] :
         {std::pair{"café.csv", "b.csv"}, std::pair{"a.csv", "😀.csv"}}) {
      const ResultTexts texts = textsFor(nameA, nameB, "b.KORVEN.csv", rule);
      EXPECT_EQ(formOf(texts), Form::Utf8) << nameA << " " << nameB;
      EXPECT_EQ(texts.nameA, nameA);
      EXPECT_EQ(texts.nameB, nameB);
      EXPECT_EQ(texts.unmatchedLabel, UNMATCHED_LABEL);
    }
  }
}

}  // namespace
}  // namespace korven
