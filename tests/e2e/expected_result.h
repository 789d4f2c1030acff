// The result file expected for clean data (fields without trailing blanks,
// at most 40 bytes, at most 6 a line), built by a plain quadratic join so
// that it shares nothing with the program's matcher.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/program_runner.h"

namespace korven::testing {

using Rows = std::vector<std::vector<std::string>>;

inline std::string joinLines(const Rows& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i)
      text += (i ? "," : "") + row[i];
    text += "\n";
  }
  return text;
}

// How the result file writes its own texts: in UTF-8 as the system writes
// it for data without a mark (ASCII, UTF-8, mixed), which is after a byte
// order mark where every result in UTF-8 has one (Windows); in UTF-8 after
// a byte order mark on every system (data that carried one); in UTF-8
// without one on every system (Shift_JIS data with a name that code page
// 932 lacks); in code page 932 (Shift_JIS data). The names are given in the
// form the file holds them.
enum class ResultForm { Utf8, Utf8WithMark, Utf8WithoutMark, CodePage932 };

// The bytes before the first line of a result of that form.
inline std::string markOf(ResultForm form) {
  const bool marked = form == ResultForm::Utf8WithMark ||
                      (form == ResultForm::Utf8 && marksEveryUtf8Result());
  return marked ? "\xEF\xBB\xBF" : "";
}

// The result file's Japanese texts in code page 932, written out by hand
// from the JIS code of each character.
inline const std::string CP932_NAME_A_LABEL =
    "\x83\x66\x81\x5B\x83\x5E\x82\x60\x81\x46 ";  // データＡ：
inline const std::string CP932_NAME_B_LABEL =
    "\x83\x66\x81\x5B\x83\x5E\x82\x61\x81\x46 ";  // データＢ：
// データＢで、Ａにマッチしなかったデータ数：
inline const std::string CP932_UNMATCHED_LABEL =
    "\x83\x66\x81\x5B\x83\x5E\x82\x61\x82\xC5\x81\x41\x82\x60\x82\xC9"
    "\x83\x7D\x83\x62\x83\x60\x82\xB5\x82\xC8\x82\xA9\x82\xC1\x82\xBD"
    "\x83\x66\x81\x5B\x83\x5E\x90\x94\x81\x46";

inline std::string nameALabel(ResultForm form) {
  return form == ResultForm::CodePage932 ? CP932_NAME_A_LABEL : "データＡ： ";
}
inline std::string nameBLabel(ResultForm form) {
  return form == ResultForm::CodePage932 ? CP932_NAME_B_LABEL : "データＢ： ";
}
inline std::string unmatchedLabel(ResultForm form) {
  return form == ResultForm::CodePage932
             ? CP932_UNMATCHED_LABEL
             : "データＢで、Ａにマッチしなかったデータ数：";
}

inline std::string headerBlock(const std::string& nameA,
                               const std::string& nameB, int rowsA, int rowsB,
                               const std::string& resultName,
                               ResultForm form = ResultForm::Utf8) {
  const std::string rule = " " + std::string(47, '-') + "\n";
  // A name stands in a field of 80 bytes; a longer one whole.
  const auto padded = [](const std::string& name) {
    return name + blanks(std::max(0, 80 - static_cast<int>(name.size())));
  };
  return markOf(form) + " [KORVEN DATA FILE @ 200615]\n" + rule + " " +
         nameALabel(form) + padded(nameA) + "\n" + " NREAD of A  >  " +
         rightAligned(rowsA, 11) + "\n" + " " + nameBLabel(form) +
         padded(nameB) + "\n" + " NREAD of B  >  " + rightAligned(rowsB, 11) +
         "\n" + " OUTPUT      > " + resultName + "\n" + rule;
}

struct ExpectedRun {
  std::string resultFile;
  int unmatched = 0;
};

inline ExpectedRun expectedResult(const std::string& nameA,
                                  const std::string& nameB, const Rows& a,
                                  const Rows& b, const std::string& resultName,
                                  ResultForm form = ResultForm::Utf8) {
  std::size_t nA = 1, nB = 1;
  for (const auto& row : a) nA = std::max(nA, row.size());
  for (const auto& row : b) nB = std::max(nB, row.size());
  const auto field = [](const std::vector<std::string>& row, std::size_t i) {
    return i < row.size() ? row[i] : std::string();
  };
  ExpectedRun expected;
  std::string& out = expected.resultFile;
  out = headerBlock(nameA, nameB, static_cast<int>(a.size()),
                    static_cast<int>(b.size()), resultName, form);
  out += "\nA1,";
  for (std::size_t j = 2; j <= nA; ++j) out += "A" + std::to_string(j) + ",";
  for (std::size_t j = 2; j <= nB; ++j) out += "B" + std::to_string(j) + ",";
  out += " \n";
  std::vector<bool> taken(b.size(), false);
  for (const auto& row : a) {
    std::string line;
    for (std::size_t j = 0; j < nA; ++j) line += field(row, j) + ",";
    std::size_t partner = b.size();
    for (std::size_t l = 0; l < b.size(); ++l) {
      if (!taken[l] && field(b[l], 0) == field(row, 0)) {
        partner = l;
        break;
      }
    }
    for (std::size_t j = 1; j < nB; ++j)
      line += (partner < b.size() ? field(b[partner], j) : "") + ",";
    if (partner < b.size()) taken[partner] = true;
    out += line + "\n";
  }
  for (bool t : taken) expected.unmatched += t ? 0 : 1;
  if (expected.unmatched > 0) {
    out += "\n\n" + unmatchedLabel(form) + rightAligned(expected.unmatched, 3) +
           "\n";
    out += "\nB1," + std::string(nA - 1, ',');
    for (std::size_t j = 2; j <= nB; ++j) out += "B" + std::to_string(j) + ",";
    out += " \n";
    for (std::size_t l = 0; l < b.size(); ++l) {
      if (taken[l]) continue;
      std::string line = field(b[l], 0) + "," + std::string(nA - 1, ',');
      for (std::size_t j = 1; j < nB; ++j) line += field(b[l], j) + ",";
      out += line + "\n";
    }
  }
  return expected;
}

}  // namespace korven::testing
