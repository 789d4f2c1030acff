// The line assembler: one comma-separated output row from the texts of the
// rows it joins.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "dataset/data_set.h"

namespace korven {

// An output row: `first`, then `gapCommas` commas, then `second`, then
// `tailCommas` commas. The texts are rows' texts or parts of them (fields
// each followed by a comma); the commas stand for empty columns.
struct RowParts {
  std::string_view first;
  int gapCommas = 0;
  std::string_view second = {};
  int tailCommas = 0;
};

// Room for the longest row: two row texts and the commas of five empty
// columns after each.
inline constexpr std::size_t ROW_WIDTH =
    2 * ROW_TEXT_WIDTH + 2 * std::size_t{MAX_FIELDS - 1};
using RowRoom = std::span<char, ROW_WIDTH>;

// Builds the row in `line` and returns its length. Callers keep the texts
// within ROW_TEXT_WIDTH and the comma counts from 0 to MAX_FIELDS - 1;
// anything else aborts, as no caller can reach it.
std::size_t assembleRow(const RowParts& row, RowRoom line);

}  // namespace korven
