// The texts the program shows on the console, and the words of the first
// line of its failure reports, as a user sees them: the one place where
// their expected bytes are written, by hand and independently of the
// program's own tables. What a terminal or a console window shows of them
// is derived from these bytes where it is compared.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace korven::testing {

// The system's own description of the error number `error`, which a report
// carries as the program takes it: its C library's words, which differ from
// one C library to another.
inline std::string systemText(int error) { return std::strerror(error); }

inline std::string blanks(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

// `value` right-aligned in `width` bytes, or asterisks when it does not fit.
inline std::string rightAligned(long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) > width)
    return std::string(static_cast<std::size_t>(width), '*');
  return blanks(width - static_cast<int>(digits.size())) + digits;
}

// The letters that name the data sets in the texts.
inline constexpr char LETTER_A[] = "Ａ";
inline constexpr char LETTER_B[] = "Ｂ";

inline std::string bannerText() {
  const std::string rule = " " + std::string(52, '=') + "\n";
  return "\n" + rule + "  ２種類のデータセットをマッチングします。 \n" + rule +
         "  [170413]\n";
}

inline std::string helpText() {
  return "\n"
         "  マークシートデータは CSV 形式で各行１データです。\n"
         "\n"
         "   例:     27101C,北野, 13\n"
         "           27116A,茨木, 20\n"
         "           26539A,京都成章, 8\n"
         "           26529C,京都共栄学園, 4\n"
         "            … \n"
         "\n"
         "   第1カラムがreference\n"
         "   全て文字列 全角20字\n"
         "   最大6データ／行\n";
}

// The prompts leave their line open for the answer.
inline std::string promptA() { return "\n データＡ > "; }
inline std::string promptB() { return "\n\n データＢ > "; }

inline std::string countAText(int rows) {
  return "\n" + blanks(10) + "→ データＡは" + rightAligned(rows, 5) +
         " 行ありました。\n";
}
inline std::string countBText(int rows) {
  return "\n" + blanks(10) + "→ データＢは" + rightAligned(rows, 5) +
         " 行ありました。\n";
}
inline std::string resultNameText(const std::string& name) {
  return "\n" + blanks(10) + "→ 結果は " + name + "  に保存されます．\n";
}
inline std::string unmatchedConsoleText(int count) {
  return "\n" + blanks(10) + "→ データＢで、Ａにマッチしなかったデータ数 > " +
         rightAligned(count, 3) + "\n";
}
// After the unmatched count: n of those rows differ from an A row without
// a partner only in how their keys are written; the kinds of difference
// found (`kinds`, joined by "、"), one example of each (the B row's line and
// key, its A row's line and key), and what to do.
struct NearMissExample {
  int lineB;
  std::string keyB;
  int lineA;
  std::string keyA;
};
// Every kind, as the line shows where no pair needs one alone.
inline const std::string EVERY_NEAR_MISS_KIND =
    "全角・半角、前後の空白、引用符、先頭の0、英字の大文字・小文字";
inline std::string nearMissCountText(int n) {
  return blanks(10) + "→ うち " + std::to_string(n) +
         " 件は、組にならなかったＡの行とキーの書き方だけが違います\n";
}
inline std::string nearMissKindsText(const std::string& kinds) {
  return blanks(12) + "（" + kinds + "）。\n";
}
inline std::string nearMissExampleText(const NearMissExample& example) {
  return blanks(12) + "例：Ｂの " + std::to_string(example.lineB) + " 行目「" +
         example.keyB + "」、Ａの " + std::to_string(example.lineA) +
         " 行目「" + example.keyA + "」\n";
}
inline std::string nearMissAdviceText() {
  return blanks(12) + "これらのＢの行は結果で組になっていません。\n" +
         blanks(12) +
         "Ｂのキーを Ａと同じ書き方に直してから、もう一度実行してください。\n";
}
inline std::string nearMissText(int n, const std::string& kinds,
                                const std::vector<NearMissExample>& examples) {
  std::string text = nearMissCountText(n) + nearMissKindsText(kinds);
  for (const NearMissExample& example : examples)
    text += nearMissExampleText(example);
  return text + nearMissAdviceText();
}
// After B's count, when one data set is Shift_JIS and the other UTF-8.
inline std::string twoEncodingsText(const std::string& encodingA,
                                    const std::string& encodingB) {
  return blanks(10) + "→ データＡは " + encodingA + "、データＢは " +
         encodingB + " で保存されています。\n" + blanks(12) +
         "日本語のキーは一致しません。同じ形式で保存し直してください。\n";
}
inline std::string finishedText() {
  return "\n\n" + blanks(10) + "終了しました。リターンしてください・・・・\n";
}

inline std::string overflowText() {
  return "\n\n あうっ！ データ数がメモリを超えました: 3000\n";
}
inline std::string noDotText() {
  return "\n Oh No> "
         "データファイル名に拡張子を示すドット\".\"が含まれていません！\n"
         " Oh No> \".\"を含む名前に変更してください．\n";
}
inline std::string longNameText() {
  return "\n\n あうっ！ "
         "ファイル名が長すぎます（1024バイト、全角で約341字まで）。\n";
}

// A data line refused while data set `letter` loads, at line `line`.
inline std::string longLineText(const std::string& letter, int line) {
  return "\n\n あうっ！ データ" + letter + "の" + rightAligned(line, 5) +
         " 行目が長すぎます（1行は80バイトまで）。\n";
}
inline std::string longFieldText(const std::string& letter, int line,
                                 int field) {
  return "\n\n あうっ！ データ" + letter + "の" + rightAligned(line, 5) +
         " 行目の" + rightAligned(field, 2) +
         " 番目のデータが長すぎます\n"
         " （1データは40バイト、全角で Shift_JIS は20字、UTF-8 "
         "は13字まで）。\n";
}
inline std::string tooManyFieldsText(const std::string& letter, int line) {
  return "\n\n あうっ！ データ" + letter + "の" + rightAligned(line, 5) +
         " 行目のデータが多すぎます（最大6データ／行）。\n";
}

// A data file of set `letter` that begins as a workbook, a web page, XML
// or a UTF-16 text.
inline std::string notCsvText(const std::string& letter) {
  return "\n\n あうっ！ データ" + letter +
         "は CSV のファイルではありません（表計算ソフトのブック、\n"
         " または UTF-16 のテキスト）。CSV 形式で保存してから指定してください。"
         "\n";
}

// A result made from another B (`otherB`, its file name) is not replaced;
// the way out.
inline std::string resultOfAnotherBText(const std::string& result,
                                        const std::string& otherB) {
  return "\n\n あうっ！ 結果ファイル " + result + " は、別のデータＢ「" +
         otherB +
         "」から\n"
         " 作られています。上書きしないで止めます。前の結果が要るときは名前を"
         "変えるか\n"
         " 別のフォルダに移し、要らないときは削除してから、もう一度実行して"
         "ください。\n";
}

// Before the console window closes with the program; the line stays open.
inline std::string pressReturnToCloseText() {
  return "\n リターンキーを押すと閉じます・・・・";
}

// Everything up to and including the open prompt for data file A.
inline std::string openingTexts() {
  return bannerText() + helpText() + promptA();
}

// What the first line of a failure report names (support/failure_report.h
// has what could not be done with it).
inline constexpr char SUBJECT_DATA_FILE_A[] = "データファイルＡ";
inline constexpr char SUBJECT_DATA_FILE_B[] = "データファイルＢ";
inline constexpr char SUBJECT_RESULT_FILE[] = "結果ファイル";
inline constexpr char SUBJECT_NAME_A[] = "データＡのファイル名";
inline constexpr char SUBJECT_NAME_B[] = "データＢのファイル名";
inline constexpr char SUBJECT_NO_DOT_WAIT[] =
    "ドットがないと知らせた後のリターン";
inline constexpr char SUBJECT_FINAL_WAIT[] = "終了後のリターン";
// Followed by the null device's name.
inline constexpr char SUBJECT_NULL_DEVICE_FOR[] =
    "閉じていた標準入出力の代わりの ";

}  // namespace korven::testing
