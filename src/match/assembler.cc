#include "match/assembler.h"

#include <cstdlib>
#include <cstring>

namespace korven {

namespace {

bool fits(std::string_view text, int commas) {
  return text.size() <= ROW_TEXT_WIDTH && commas >= 0 &&
         commas <= MAX_FIELDS - 1;
}

std::size_t append(RowRoom line, std::size_t at, std::string_view text) {
  if (text.empty()) return at;  // its data may be null
  std::memcpy(line.data() + at, text.data(), text.size());
  return at + text.size();
}

std::size_t appendCommas(RowRoom line, std::size_t at, int count) {
  if (count == 0) return at;  // the common case: no call at all
  std::memset(line.data() + at, ',', static_cast<std::size_t>(count));
  return at + static_cast<std::size_t>(count);
}

}  // namespace

std::size_t assembleRow(const RowParts& row, RowRoom line) {
  if (!fits(row.first, row.gapCommas) || !fits(row.second, row.tailCommas)) {
    std::abort();
  }
  std::size_t length = append(line, 0, row.first);
  length = appendCommas(line, length, row.gapCommas);
  length = append(line, length, row.second);
  return appendCommas(line, length, row.tailCommas);
}

}  // namespace korven
