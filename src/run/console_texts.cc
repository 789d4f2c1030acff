#include "run/console_texts.h"

#include <array>

#include "io/console_output.h"

namespace korven {

namespace {

constexpr LayoutItem EQUALS[] = {text("=")};

constexpr LayoutItem BANNER_1[] = {lineBreak(), blanks(1), repeat(52, EQUALS)};
constexpr LayoutItem BANNER_2[] = {
    text("  ２種類のデータセットをマッチングします。 ")};
constexpr LayoutItem BANNER_3[] = {blanks(1), repeat(52, EQUALS), lineBreak(),
                                   blanks(2), text("[170413]")};
constexpr LineLayout BANNER[] = {BANNER_1, BANNER_2, BANNER_3};

constexpr LayoutItem HELP_1[] = {
    lineBreak(), text("  マークシートデータは CSV 形式で各行１データです。")};
constexpr LayoutItem HELP_2[] = {lineBreak(),
                                 text("   例:     27101C,北野, 13")};
constexpr LayoutItem HELP_3[] = {text("           27116A,茨木, 20")};
constexpr LayoutItem HELP_4[] = {text("           26539A,京都成章, 8")};
constexpr LayoutItem HELP_5[] = {text("           26529C,京都共栄学園, 4")};
constexpr LayoutItem HELP_6[] = {text("            … ")};
constexpr LayoutItem HELP_7[] = {lineBreak(), text("   第1カラムがreference")};
constexpr LayoutItem HELP_8[] = {text("   全て文字列 全角20字")};
constexpr LayoutItem HELP_9[] = {text("   最大6データ／行")};
constexpr LineLayout HELP[] = {HELP_1, HELP_2, HELP_3, HELP_4, HELP_5,
                               HELP_6, HELP_7, HELP_8, HELP_9};

constexpr LayoutItem PROMPT_A[] = {lineBreak(), text(" データＡ > "),
                                   holdLine()};
constexpr LineLayout PROMPT_A_LAYOUTS[] = {PROMPT_A};

constexpr LayoutItem PROMPT_B[] = {lineBreak(), lineBreak(),
                                   text(" データＢ > "), holdLine()};
constexpr LineLayout PROMPT_B_LAYOUTS[] = {PROMPT_B};

constexpr LayoutItem ROWS_BEYOND_MEMORY[] = {
    lineBreak(), lineBreak(), text(" あうっ！ データ数がメモリを超えました:"),
    intField(5)};
constexpr LineLayout ROWS_BEYOND_MEMORY_LAYOUTS[] = {ROWS_BEYOND_MEMORY};

constexpr LayoutItem COUNT_A[] = {lineBreak(), blanks(10), text("→ データＡは"),
                                  intField(5), text(" 行ありました。")};
constexpr LineLayout COUNT_A_LAYOUTS[] = {COUNT_A};

constexpr LayoutItem COUNT_B[] = {lineBreak(), blanks(10), text("→ データＢは"),
                                  intField(5), text(" 行ありました。")};
constexpr LineLayout COUNT_B_LAYOUTS[] = {COUNT_B};

constexpr LayoutItem NO_DOT_1[] = {
    lineBreak(),
    text(" Oh No> "
         "データファイル名に拡張子を示すドット\".\"が含まれていません！")};
constexpr LayoutItem NO_DOT_2[] = {
    text(" Oh No> \".\"を含む名前に変更してください．")};
constexpr LineLayout NO_DOT[] = {NO_DOT_1, NO_DOT_2};

constexpr LayoutItem RESULT_NAME[] = {
    lineBreak(), blanks(10), text("→ 結果は "),
    string(),    blanks(2),  text("に保存されます．")};
constexpr LineLayout RESULT_NAME_LAYOUTS[] = {RESULT_NAME};

constexpr LayoutItem UNMATCHED[] = {
    lineBreak(), blanks(10),
    text("→ データＢで、Ａにマッチしなかったデータ数 > "), intField(3)};
constexpr LineLayout UNMATCHED_LAYOUTS[] = {UNMATCHED};

constexpr LayoutItem NEAR_MISS_1[] = {
    blanks(10), text("→ うち "), number(),
    text(" 件は、組にならなかったＡの行とキーの書き方だけが違います")};
constexpr LayoutItem NEAR_MISS_2[] = {
    blanks(12),
    text(
        "（全角・半角、前後の空白、引用符、先頭の0、英字の大文字・小文字）。")};
constexpr LayoutItem NEAR_MISS_3[] = {
    blanks(12), text("例：Ｂの "), number(), text(" 行目「"),
    string(),   text("」、Ａの "), number(), text(" 行目「"),
    string(),   text("」")};
constexpr LineLayout NEAR_MISS[] = {NEAR_MISS_1, NEAR_MISS_2, NEAR_MISS_3};

constexpr LayoutItem TWO_ENCODINGS_1[] = {
    blanks(10), text("→ データＡは "),        string(), text("、データＢは "),
    string(),   text(" で保存されています。")};
constexpr LayoutItem TWO_ENCODINGS_2[] = {
    blanks(12),
    text("日本語のキーは一致しません。同じ形式で保存し直してください。")};
constexpr LineLayout TWO_ENCODINGS[] = {TWO_ENCODINGS_1, TWO_ENCODINGS_2};

constexpr LayoutItem FINISHED[] = {
    lineBreak(), lineBreak(), blanks(10),
    text("終了しました。リターンしてください・・・・")};
constexpr LineLayout FINISHED_LAYOUTS[] = {FINISHED};

constexpr LayoutItem LONG_LINE[] = {
    lineBreak(),
    lineBreak(),
    text(" あうっ！ データ"),
    string(),
    text("の"),
    intField(5),
    text(" 行目が長すぎます（1行は80バイトまで）。")};
constexpr LineLayout LONG_LINE_LAYOUTS[] = {LONG_LINE};

// Two lines, so that it fits a terminal of 80 columns.
constexpr LayoutItem LONG_FIELD_1[] = {
    lineBreak(),     lineBreak(), text(" あうっ！ データ"),
    string(),        text("の"),  intField(5),
    text(" 行目の"), intField(2), text(" 番目のデータが長すぎます"),
};
constexpr LayoutItem LONG_FIELD_2[] = {text(
    " （1データは40バイト、全角で Shift_JIS は20字、UTF-8 は13字まで）。")};
constexpr LineLayout LONG_FIELD_LAYOUTS[] = {LONG_FIELD_1, LONG_FIELD_2};

constexpr LayoutItem TOO_MANY_FIELDS[] = {
    lineBreak(),
    lineBreak(),
    text(" あうっ！ データ"),
    string(),
    text("の"),
    intField(5),
    text(" 行目のデータが多すぎます（最大6データ／行）。")};
constexpr LineLayout TOO_MANY_FIELDS_LAYOUTS[] = {TOO_MANY_FIELDS};

constexpr LayoutItem NOT_CSV[] = {
    lineBreak(), lineBreak(), text(" あうっ！ データ"), string(),
    text("は CSV のファイルではありません（表計算ソフトのブック、または UTF-16 "
         "のテキスト）。CSV 形式で保存してから指定してください。")};
constexpr LineLayout NOT_CSV_LAYOUTS[] = {NOT_CSV};

constexpr LayoutItem RESULT_OF_ANOTHER_B_1[] = {lineBreak(),
                                                lineBreak(),
                                                text(" あうっ！ 結果ファイル "),
                                                string(),
                                                text(" は、別のデータＢ「"),
                                                string(),
                                                text("」から作られています。")};
constexpr LayoutItem RESULT_OF_ANOTHER_B_2[] = {
    text(" 上書きしないで止めます。データＢの名前の最初のドットが拡張子の前"
         "になるようにしてください。")};
constexpr LineLayout RESULT_OF_ANOTHER_B[] = {RESULT_OF_ANOTHER_B_1,
                                              RESULT_OF_ANOTHER_B_2};

constexpr LayoutItem LONG_NAME[] = {
    lineBreak(), lineBreak(),
    text(
        " あうっ！ ファイル名が長すぎます（1024バイト、全角で約341字まで）。")};
constexpr LineLayout LONG_NAME_LAYOUTS[] = {LONG_NAME};

constexpr LayoutItem PRESS_RETURN_TO_CLOSE[] = {
    lineBreak(), text(" リターンキーを押すと閉じます・・・・"), holdLine()};
constexpr LineLayout PRESS_RETURN_TO_CLOSE_LAYOUTS[] = {PRESS_RETURN_TO_CLOSE};

}  // namespace

const Message BannerText = BANNER;
const Message HelpText = HELP;
const Message PromptA = PROMPT_A_LAYOUTS;
const Message PromptB = PROMPT_B_LAYOUTS;
const Message OverflowText = ROWS_BEYOND_MEMORY_LAYOUTS;
const Message CountAText = COUNT_A_LAYOUTS;
const Message CountBText = COUNT_B_LAYOUTS;
const Message NoDotText = NO_DOT;
const Message ResultNameText = RESULT_NAME_LAYOUTS;
const Message UnmatchedConsoleText = UNMATCHED_LAYOUTS;
const Message NearMissText = NEAR_MISS;
const Message TwoEncodingsText = TWO_ENCODINGS;
const Message FinishedText = FINISHED_LAYOUTS;
const Message LongLineText = LONG_LINE_LAYOUTS;
const Message LongFieldText = LONG_FIELD_LAYOUTS;
const Message TooManyFieldsText = TOO_MANY_FIELDS_LAYOUTS;
const Message NotCsvText = NOT_CSV_LAYOUTS;
const Message LongNameText = LONG_NAME_LAYOUTS;
const Message ResultOfAnotherBText = RESULT_OF_ANOTHER_B;
const Message PressReturnToCloseText = PRESS_RETURN_TO_CLOSE_LAYOUTS;

void showMessage(Message message, std::span<const FormatValue> values,
                 PieceSink& console) {
  for (const LineLayout& layout : message) {
    const auto count = static_cast<std::size_t>(countValueItems(layout));
    writeFormatted(console, layout, values.first(count));
    values = values.subspan(count);
  }
}

void showMessage(Message message, std::int32_t value) {
  const FormatValue values[] = {FormatValue::of(value)};
  showMessage(message, values);
}

void showMessage(Message message, std::string_view value) {
  const FormatValue values[] = {FormatValue::of(value)};
  showMessage(message, values);
}

}  // namespace korven
