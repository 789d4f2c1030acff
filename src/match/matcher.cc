#include "match/matcher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korven {

namespace {

// An open-addressing table from each distinct key of B to its rows, in B
// order, in fixed storage. Each A row takes the front row of its key's
// queue.
class KeyIndex {
 public:
  void build(const DataTable& table, int rows) {
    table_ = &table;
    slots_.fill(Slot{});
    // From the last row back, so that each key's queue starts with its
    // lowest-numbered row.
    for (int row = rows; row >= 1; --row) {
      Slot& slot = find(table.key(row));
      slot.keyRow = row;
      next_[static_cast<std::size_t>(row)] = slot.queueFront;
      slot.queueFront = row;
    }
  }

  // The lowest-numbered B row with this key not taken yet, taken now; 0 when
  // there is none.
  int take(std::string_view key) {
    Slot& slot = find(key);
    const int row = slot.queueFront;
    if (row != 0) slot.queueFront = next_[static_cast<std::size_t>(row)];
    return row;
  }

 private:
  struct Slot {
    int keyRow;      // a B row with this key; 0 for an empty slot
    int queueFront;  // next row to take, 0 when all are taken
  };

  static constexpr std::size_t SLOTS = 8192;  // a power of 2, > 2 * MOST_ROWS

  // FNV-1a: keys are short, and every byte counts.
  static std::size_t hashOf(std::string_view key) {
    std::uint32_t hash = 2166136261U;
    for (const char byte : key) {
      hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619U;
    }
    return hash;
  }

  // The slot that holds `key`, or the empty slot where it belongs.
  Slot& find(std::string_view key) {
    std::size_t at = hashOf(key) & (SLOTS - 1);
    while (slots_[at].keyRow != 0 && table_->key(slots_[at].keyRow) != key) {
      at = (at + 1) & (SLOTS - 1);
    }
    return slots_[at];
  }

  const DataTable* table_ = nullptr;
  std::array<Slot, SLOTS> slots_{};
  std::array<int, MOST_ROWS + 1> next_{};
};

// Zero-initialized static storage.
constinit KeyIndex keyIndex;

}  // namespace

void matchDataSets(DataSet& a, DataSet& b) {
  keyIndex.build(b.table, b.rows);
  for (int row = 1; row <= b.rows; ++row) b.table.record(row).partner = 0;
  for (int row = 1; row <= a.rows; ++row) {
    const int partner = keyIndex.take(a.table.key(row));
    a.table.record(row).partner = static_cast<std::uint16_t>(partner);
    if (partner != 0) {
      b.table.record(partner).partner = static_cast<std::uint16_t>(row);
    }
  }
}

bool isConsumed(const DataSet& b, int row) {
  return b.table.record(row).partner != 0;
}

std::int32_t countUnmatched(const DataSet& b) {
  std::int32_t count = 0;
  for (int row = 1; row <= b.rows; ++row) {
    if (!isConsumed(b, row)) ++count;
  }
  return count;
}

}  // namespace korven
