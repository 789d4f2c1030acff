// The two data set tables: each accepted data line held once, as the text
// it gives the result file, and a small record per row that says where that
// text lies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "encoding/text_encoding.h"
#include "format/text.h"

namespace korven {

inline constexpr int MAX_FIELDS = 6;  // fields kept of a data line

// The text of a row: its kept fields, each without its trailing blanks and
// followed by a comma. It is never longer than the line's bytes and one
// comma.
inline constexpr std::size_t ROW_TEXT_WIDTH = LINE_WIDTH + 1;
using RowTextRoom = std::span<char, ROW_TEXT_WIDTH>;

struct RowRecord {
  std::uint32_t textStart;  // in the table's text
  // The row of the other table joined with this one by the matching step;
  // 0 for none. A B row with a partner is consumed.
  std::uint16_t partner;
  std::uint8_t textLength;
  std::uint8_t keyLength;  // the first field: the text up to its first comma
  std::uint8_t fieldCount;
};

// Rows counted from 1, in file order, for at most MAX_ROWS lines (the last
// one is split but never kept: a set holds at most MAX_ROWS - 1 rows).
// Static storage, filled in place; nothing is cleared as a whole.
class DataTable {
 public:
  // Forgets every row; the next row's text goes to the start again.
  void clear() { textUsed_ = 0; }

  // Where the text of the next row goes: after the text of the rows kept.
  RowTextRoom freeText() {
    return RowTextRoom(text_.data() + textUsed_, ROW_TEXT_WIDTH);
  }
  // Keeps the text just put in freeText() as row `row`.
  void keepRow(int row, std::size_t textLength, std::size_t keyLength,
               int fieldCount) {
    records_[index(row)] = {static_cast<std::uint32_t>(textUsed_), 0,
                            static_cast<std::uint8_t>(textLength),
                            static_cast<std::uint8_t>(keyLength),
                            static_cast<std::uint8_t>(fieldCount)};
    textUsed_ += textLength;
  }

  // The texts of all rows kept, one after the other.
  std::string_view allText() const { return {text_.data(), textUsed_}; }

  RowRecord& record(int row) { return records_[index(row)]; }
  const RowRecord& record(int row) const { return records_[index(row)]; }
  std::string_view text(int row) const {
    const RowRecord& r = record(row);
    return {text_.data() + r.textStart, r.textLength};
  }
  std::string_view key(int row) const {
    const RowRecord& r = record(row);
    return {text_.data() + r.textStart, r.keyLength};
  }
  // The row's fields 2 onward, each with its comma.
  std::string_view textAfterKey(int row) const {
    return text(row).substr(record(row).keyLength + std::size_t{1});
  }

 private:
  static std::size_t index(int row) {
    return static_cast<std::size_t>(row - 1);
  }

  std::array<RowRecord, MAX_ROWS> records_;
  std::array<char, MAX_ROWS * ROW_TEXT_WIDTH> text_;
  std::size_t textUsed_ = 0;
};

struct DataSets {
  DataTable no;   // data set A
  DataTable no2;  // data set B
  std::int32_t nreadA = 0;
  std::int32_t nreadB = 0;
  // The largest field count of the set's lines; 1 for a set without lines.
  // Loading sets them. All members start as zero, so that the tables can
  // live in zero-filled static storage that nothing touches before use.
  std::int32_t nA = 0;
  std::int32_t nB = 0;
  // What the rows of each set are written in, and whether its file began
  // with a byte order mark (which is no part of its first row).
  TextEncoding encodingA = TextEncoding::Ascii;
  TextEncoding encodingB = TextEncoding::Ascii;
  bool byteOrderMarkA = false;
  bool byteOrderMarkB = false;
};

}  // namespace korven
