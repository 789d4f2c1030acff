#include "support/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace korven::testing {

LineBuffer lineOf(std::string_view bytes) {
  LineBuffer line;
  line.fill(BLANK);
  std::memcpy(line.data(), bytes.data(), std::min(bytes.size(), line.size()));
  return line;
}

std::string padded(std::string_view content, std::size_t width, char filler) {
  std::string bytes(content.substr(0, width));
  bytes.resize(width, filler);
  return bytes;
}

void setRows(DataSet& set, int fieldCount, const Rows& rows) {
  DataTable& table = set.table;
  table.clear();
  int row = 0;
  for (const std::vector<std::string>& fields : rows) {
    ++row;
    std::string text;
    std::size_t keyLength = 0;
    for (std::size_t at = 0; at < std::max<std::size_t>(fields.size(), 1);
         ++at) {
      const std::string field = at < fields.size() ? fields[at] : "";
      const std::size_t content = field.find_last_not_of(BLANK) + 1;
      if (at == 0) keyLength = content;
      text += field.substr(0, content) + ",";
    }
    if (text.size() > ROW_TEXT_WIDTH) {
      ADD_FAILURE() << "row " << row << " is longer than a row can be";
      return;
    }
    std::memcpy(table.freeText().data(), text.data(), text.size());
    table.keepRow(row, text.size(), keyLength,
                  static_cast<int>(std::max<std::size_t>(fields.size(), 1)));
  }
  set.rows = row;
  set.fields = fieldCount;
}

}  // namespace korven::testing
