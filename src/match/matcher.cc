#include "match/matcher.h"

#include <array>
#include <bit>
#include <cstring>

namespace korven {

namespace {

// An index from each distinct key of B to its rows, in B order. Built once
// per matching step in fixed storage; each A row then takes the front row of
// its key's queue.
class KeyIndex {
 public:
  void build(const DataSets& sets) {
    keys_ = &sets.no2;
    // The static storage starts empty; only a later build clears it.
    if (built_) slots_.fill(Slot{});
    built_ = true;
    for (int row = 1; row <= sets.nreadB; ++row) {
      const Field& key = sets.no2.cell(row, 1);
      const std::uint64_t hash = hashOf(key);
      Slot& slot = find(key, hash);
      if (slot.keyRow == 0) {
        slot = Slot{hash, row, row, row, key[0]};
      } else {
        next_[static_cast<std::size_t>(slot.lastRow)] = row;
        slot.lastRow = row;
      }
      next_[static_cast<std::size_t>(row)] = 0;
    }
  }

  // The lowest-numbered B row with this key not taken yet, taken now; 0 when
  // there is none.
  int take(const Field& key) {
    Slot& slot = find(key, hashOf(key));
    const int row = slot.queueFront;
    if (row != 0) slot.queueFront = next_[static_cast<std::size_t>(row)];
    return row;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    int keyRow = 0;      // a B row with this key; 0 for an empty slot
    int queueFront = 0;  // next row to take, 0 when all are taken
    int lastRow = 0;
    // The key's first byte, kept here because the consumed mark overwrites
    // it in the table.
    char firstByte = 0;
  };

  static constexpr std::size_t SLOTS = 8192;  // a power of 2, > 2 * MAX_ROWS

  static std::uint64_t hashOf(const Field& key) {
    std::uint64_t hash = 0;
    for (std::size_t at = 0; at < key.size(); at += sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, key.data() + at, sizeof word);
      hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
      hash ^= hash >> 29;
    }
    return hash;
  }

  bool holds(const Slot& slot, std::uint64_t hash, const Field& key) const {
    if (slot.hash != hash || slot.firstByte != key[0]) return false;
    // Bytes 2 to 40: the first may carry the consumed mark by now.
    const Field& stored = keys_->cell(slot.keyRow, 1);
    std::uint64_t difference = 0;
    for (std::size_t at = 0; at < key.size(); at += sizeof(std::uint64_t)) {
      std::uint64_t mine;
      std::uint64_t theirs;
      std::memcpy(&mine, key.data() + at, sizeof mine);
      std::memcpy(&theirs, stored.data() + at, sizeof theirs);
      difference |= mine ^ theirs;
    }
    const std::uint64_t firstByte =
        std::endian::native == std::endian::little ? 0xFFULL : 0xFFULL << 56;
    return (difference & ~firstByte) == 0;
  }

  // The slot that holds `key`, or the empty slot where it belongs.
  Slot& find(const Field& key, std::uint64_t hash) {
    std::size_t at = hash & (SLOTS - 1);
    while (slots_[at].keyRow != 0 && !holds(slots_[at], hash, key)) {
      at = (at + 1) & (SLOTS - 1);
    }
    return slots_[at];
  }

  const DataTable<B_COLUMNS>* keys_ = nullptr;
  bool built_ = false;
  std::array<Slot, SLOTS> slots_{};
  std::array<int, MAX_ROWS + 1> next_{};
};

// Zero-initialized static storage: nothing touches it before the first
// build.
constinit KeyIndex keyIndex;

}  // namespace

void matchDataSets(DataSets& sets) {
  keyIndex.build(sets);
  for (int row = 1; row <= sets.nreadA; ++row) {
    const int partner = keyIndex.take(sets.no.cell(row, 1));
    for (int column = 2; column <= sets.nB; ++column) {
      Field& merged = sets.no.cell(row, sets.nA + column - 1);
      if (partner != 0) {
        merged = sets.no2.cell(partner, column);
      } else {
        fillBlanks(merged);
      }
    }
    if (partner != 0) sets.no2.cell(partner, 1)[0] = CONSUMED_MARK;
  }
}

bool isConsumed(const DataSets& sets, int row) {
  return sets.no2.cell(row, 1)[0] == CONSUMED_MARK;
}

std::int32_t countUnmatched(const DataSets& sets) {
  std::int32_t count = 0;
  for (int row = 1; row <= sets.nreadB; ++row) {
    if (!isConsumed(sets, row)) ++count;
  }
  return count;
}

}  // namespace korven
