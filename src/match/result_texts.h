// The result file's own texts and the names in its header, in the encoding
// that lets a spreadsheet open the file by a double-click: code page 932
// for Shift_JIS data, UTF-8 after a byte order mark for data that carried
// one (on Windows for all other data), and otherwise UTF-8 as the program
// writes everything.
#pragma once

#include <array>
#include <string_view>

#include "dataset/data_set.h"
#include "dataset/limits.h"

namespace korven {

// The title of the result file's first line, by which a result of this
// program is known.
inline constexpr std::string_view RESULT_TITLE = "[KORVEN DATA FILE @ 200615]";
inline constexpr std::string_view NAME_A_LABEL = "データＡ： ";
inline constexpr std::string_view NAME_B_LABEL = "データＢ： ";
inline constexpr std::string_view UNMATCHED_LABEL =
    "データＢで、Ａにマッチしなかったデータ数：";

// What the result's name has after B's name up to its dot.
inline constexpr std::string_view RESULT_SUFFIX = "KORVEN.csv";
inline constexpr std::size_t RESULT_NAME_WIDTH =
    NAME_WIDTH + RESULT_SUFFIX.size();

// What the result file writes of its own, and the names it records.
struct ResultTexts {
  std::string_view byteOrderMark =
      {};  // before the first line; none when empty
  std::string_view nameALabel = NAME_A_LABEL;
  std::string_view nameBLabel = NAME_B_LABEL;
  std::string_view unmatchedLabel = UNMATCHED_LABEL;
  std::string_view nameA = {};
  std::string_view nameB = {};
  std::string_view resultName = {};
};

// Room for the texts in code page 932, whose forms are never longer than
// their UTF-8 ones.
struct CodePage932Room {
  std::array<char, NAME_A_LABEL.size()> nameALabel;
  std::array<char, NAME_B_LABEL.size()> nameBLabel;
  std::array<char, UNMATCHED_LABEL.size()> unmatchedLabel;
  NameBuffer nameA;
  NameBuffer nameB;
  std::array<char, RESULT_NAME_WIDTH> resultName;
};

// Which results in UTF-8 begin with a byte order mark.
enum class MarkRule {
  // Those of data that carried one.
  MarkedData,
  // All but those of data in code page 932 (Shift_JIS, with ASCII at most
  // beside it), even when a name keeps their texts in UTF-8: where a
  // spreadsheet reads a file without a mark in code page 932.
  AllButCodePage932Data,
};

// The rule for the system the program runs on.
MarkRule markRuleOfThisSystem();

// The texts for a result of these data sets and these names (as typed, in
// UTF-8 or not), chosen as below; where one set is Shift_JIS and the
// other UTF-8, as if both were in A's encoding (the data bytes are written
// as they are all the same):
//  - When one set is Shift_JIS and the other Shift_JIS or ASCII, every text
//    in code page 932, put in `room`; a name that is not UTF-8 stays as it
//    was typed. If a name holds a character that code page 932 lacks,
//    everything stays in UTF-8 instead, with no byte order mark: the rows
//    are in code page 932 all the same.
//  - Otherwise, the texts in UTF-8, after a byte order mark with the rule
//    AllButCodePage932Data, and with MarkedData when either file began with a
//    byte order mark and neither set is Shift_JIS.
ResultTexts resultTextsFor(const DataSet& a, const DataSet& b,
                           std::string_view nameA, std::string_view nameB,
                           std::string_view resultName, CodePage932Room& room,
                           MarkRule rule = markRuleOfThisSystem());

}  // namespace korven
