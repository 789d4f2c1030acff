// The console texts as a user sees them, written out independently of the
// program's own tables, for byte-exact comparisons.
#pragma once

#include <string>

namespace korven::testing {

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

inline std::string bannerText() {
  const std::string rule = " " + std::string(52, '=') + "\n";
  return "\n" + rule + "  ２種類のデータセットをマッチングします。 \n" + rule +
         "  [170413]\n";
}

inline std::string helpText() {
  return "\n"
         "  マークシートデータは CSV 形式で各行１データです。\n"
         "\n"
         "   例:     27101C,北野, 13\n" +
         blanks(11) + "27116A,茨木, 20\n" + blanks(11) +
         "26539A,京都成章, 8\n" + blanks(11) + "26529C,京都共栄学園, 4\n" +
         blanks(12) + "… \n" +
         "\n"
         "   第1カラムがreference\n"
         "   全て文字列 全角20字\n"
         "   最大6データ／行\n";
}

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

// Everything up to and including the open prompt for data file A.
inline std::string openingTexts() {
  return bannerText() + helpText() + promptA();
}

}  // namespace korven::testing
