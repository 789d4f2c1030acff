// A data set: each accepted data line held once, as the text it gives the
// result file, a small record per row that says where that text lies, and
// what the set's lines have in common.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dataset/limits.h"
#include "encoding/text_encoding.h"

namespace korven {

// The text of a row: its kept fields, each without its trailing blanks and
// followed by a comma. It is never longer than the line's bytes and one
// comma.
inline constexpr std::size_t ROW_TEXT_WIDTH = LINE_WIDTH + 1;
using RowTextRoom = std::span<char, ROW_TEXT_WIDTH>;

// 8 bytes: a row's text ends where the next row's begins.
struct RowRecord {
  std::uint32_t textStart;  // in the table's text
  // The row of the other set joined with this one by the matching step;
  // 0 for none. A B row with a partner is consumed.
  std::uint16_t partner;
  std::uint8_t keyLength;  // the first field: the text up to its first comma
  std::uint8_t fieldCount;
};

// Rows counted from 1, in file order, at most MOST_ROWS. Static storage,
// filled in place; nothing is cleared as a whole.
class DataTable {
 public:
  // Forgets every row; the next row's text goes to the start again.
  void clear() { textUsed_ = 0; }

  // Where the text of the next row goes: after the text of the rows kept.
  // Room for a row beyond MOST_ROWS too, which is split but never kept.
  RowTextRoom freeText() {
    return RowTextRoom(text_.data() + textUsed_, ROW_TEXT_WIDTH);
  }
  // Keeps the text just put in freeText() as row `row`, at most MOST_ROWS.
  // Rows are kept in order: row 1 first after a clear(), then 2, and so on.
  void keepRow(int row, std::size_t textLength, std::size_t keyLength,
               int fieldCount) {
    records_[index(row)] = {static_cast<std::uint32_t>(textUsed_), 0,
                            static_cast<std::uint8_t>(keyLength),
                            static_cast<std::uint8_t>(fieldCount)};
    textUsed_ += textLength;
    records_[index(row) + 1].textStart = static_cast<std::uint32_t>(textUsed_);
  }

  // The texts of all rows kept, one after the other.
  std::string_view allText() const { return {text_.data(), textUsed_}; }

  RowRecord& record(int row) { return records_[index(row)]; }
  const RowRecord& record(int row) const { return records_[index(row)]; }
  std::string_view text(int row) const {
    const RowRecord& r = record(row);
    return {text_.data() + r.textStart, textLength(row)};
  }
  std::string_view key(int row) const {
    const RowRecord& r = record(row);
    return {text_.data() + r.textStart, r.keyLength};
  }
  // The row's key and the comma after it.
  std::string_view keyWithComma(int row) const {
    const RowRecord& r = record(row);
    return {text_.data() + r.textStart, r.keyLength + std::size_t{1}};
  }
  // The row's fields 2 onward, each with its comma.
  std::string_view textAfterKey(int row) const {
    const RowRecord& r = record(row);
    const std::size_t keyAndComma = r.keyLength + std::size_t{1};
    return {text_.data() + r.textStart + keyAndComma,
            textLength(row) - keyAndComma};
  }

 private:
  static std::size_t index(int row) {
    return static_cast<std::size_t>(row - 1);
  }
  std::size_t textLength(int row) const {
    return records_[index(row) + 1].textStart - records_[index(row)].textStart;
  }

  // One more than the rows: the last one says where the last row's text
  // ends.
  std::array<RowRecord, MOST_ROWS + 1> records_;
  std::array<char, TABLE_ROWS * ROW_TEXT_WIDTH> text_;
  std::size_t textUsed_ = 0;
};

// One data set: data file A's or data file B's. All members start as zero,
// so that it can live in zero-filled static storage that nothing touches
// before use.
struct DataSet {
  DataTable table;
  std::int32_t rows = 0;  // rows 1 to `rows` are kept
  // The largest field count of the set's lines; 1 for a set without lines.
  std::int32_t fields = 0;
  // What the rows are written in, and whether the file began with a byte
  // order mark (which is no part of its first row).
  TextEncoding encoding = TextEncoding::Ascii;
  bool byteOrderMark = false;
};

enum class DataSetId { A, B };

// The run's two data sets, indexed by the set where code must choose.
struct DataSets {
  std::array<DataSet, 2> sets;
  DataSet& operator[](DataSetId id) {
    return sets[static_cast<std::size_t>(id)];
  }
  const DataSet& operator[](DataSetId id) const {
    return sets[static_cast<std::size_t>(id)];
  }
};

}  // namespace korven
