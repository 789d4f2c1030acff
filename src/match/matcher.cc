#include "match/matcher.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korven {

namespace {

// An index from each distinct key of B to its rows, in B order. Built once
// per matching step in fixed storage; each A row then takes the front row of
// its key's queue. A slot is 8 bytes, and a build uses only as many slots
// as its rows need, so the index touches few pages.
class KeyIndex {
 public:
  void build(const DataTable& table, int rows) {
    table_ = &table;
    used_ = SLOTS;
    while (used_ / 2 > 2 * static_cast<std::size_t>(rows) && used_ > 16)
      used_ /= 2;
    // Cleared by writing, also the first time: a page of the zero-filled
    // storage that is read first is faulted in twice, once to be read and
    // once more at its first write.
    std::fill_n(slots_.begin(), used_, Slot{});
    for (int row = 1; row <= rows; ++row) {
      const std::string_view key = table.key(row);
      const std::uint32_t hash = hashOf(key);
      Slot& slot = find(key, hash);
      if (slot.keyRow == 0) {
        slot = Slot{static_cast<std::uint16_t>(hash >> 16), rowOf(row),
                    rowOf(row), rowOf(row)};
      } else {
        next_[slot.lastRow] = rowOf(row);
        slot.lastRow = rowOf(row);
      }
      next_[rowOf(row)] = 0;
    }
  }

  // The lowest-numbered B row with this key not taken yet, taken now; 0 when
  // there is none.
  int take(std::string_view key) {
    Slot& slot = find(key, hashOf(key));
    const int row = slot.queueFront;
    if (row != 0) slot.queueFront = next_[static_cast<std::size_t>(row)];
    return row;
  }

 private:
  struct Slot {
    std::uint16_t tag;         // the hash's high half
    std::uint16_t keyRow;      // a B row with this key; 0 for an empty slot
    std::uint16_t queueFront;  // next row to take, 0 when all are taken
    std::uint16_t lastRow;
  };

  // Powers of 2, more than twice the rows: at most half of them are full.
  static constexpr std::size_t SLOTS = 8192;  // for MOST_ROWS

  static std::uint16_t rowOf(int row) {
    return static_cast<std::uint16_t>(row);
  }

  // FNV-1a (keys are short, and every byte counts), then mixed: the low
  // bits of FNV-1a, which pick the slot, follow from the low bits of its
  // steps alone, so keys made to share them (or that happen to) would fill
  // one run of slots and make the index quadratic. The mix folds the high
  // bits into the low ones.
  static std::uint32_t hashOf(std::string_view key) {
    std::uint32_t hash = 2166136261U;
    for (const char byte : key) {
      hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619U;
    }
    hash ^= hash >> 16;
    hash *= 0x85EBCA6BU;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35U;
    hash ^= hash >> 16;
    return hash;
  }

  bool holds(const Slot& slot, std::uint32_t hash, std::string_view key) const {
    if (slot.tag != static_cast<std::uint16_t>(hash >> 16)) return false;
    const std::string_view stored = table_->key(slot.keyRow);
    return stored.size() == key.size() &&
           std::memcmp(stored.data(), key.data(), key.size()) == 0;
  }

  // The slot that holds `key`, or the empty slot where it belongs.
  Slot& find(std::string_view key, std::uint32_t hash) {
    const std::size_t mask = used_ - 1;
    std::size_t at = hash & mask;
    while (slots_[at].keyRow != 0 && !holds(slots_[at], hash, key)) {
      at = (at + 1) & mask;
    }
    return slots_[at];
  }

  const DataTable* table_ = nullptr;
  std::size_t used_ = 0;  // the slots of this build: the first ones
  std::array<Slot, SLOTS> slots_{};
  std::array<std::uint16_t, MOST_ROWS + 1> next_{};
};

// Static storage: nothing touches it before the first build.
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
