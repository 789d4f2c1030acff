#include "match/near_misses.h"

#include <algorithm>
#include <array>

#include "encoding/key_forms.h"

namespace korven {

namespace {

constexpr std::size_t KEY_FORM_WIDTH = KEY_FORM_BYTES_PER_BYTE * FIELD_WIDTH;
using KeyFormRoom = std::array<char, KEY_FORM_WIDTH>;

// The normalized keys of the A rows that took no B row, sorted as strings,
// and for equal keys by row, so that the rows of a key stand together in A
// order. Built in fixed storage; each B row then takes the first row of its key
// that is not taken yet.
class UnpairedKeys {
 public:
  void build(const DataSet& a) {
    textUsed_ = 0;
    count_ = 0;
    for (int row = 1; row <= a.rows; ++row) {
      if (a.table.record(row).partner != 0) continue;
      const std::size_t length =
          normalizeKey(a.table.key(row), a.encoding,
                       std::span(text_).subspan(textUsed_, KEY_FORM_WIDTH));
      entries_[count_++] = {{text_.data() + textUsed_, length},
                            static_cast<std::uint16_t>(row)};
      textUsed_ += length;
    }
    const auto first = entries_.begin();
    std::sort(first, first + count_, [](const Entry& l, const Entry& r) {
      const int order = l.key.compare(r.key);
      return order < 0 || (order == 0 && l.row < r.row);
    });
    for (std::size_t i = 0; i < count_; ++i)
      nextOfGroup_[i] = static_cast<std::uint16_t>(i);
  }

  // The first A row with this normalized key that is not taken yet, taken
  // now; 0 when there is none.
  int take(std::string_view key) {
    const auto first = entries_.begin();
    const auto found = std::lower_bound(
        first, first + count_, key, [](const Entry& entry, std::string_view k) {
          return entry.key.compare(k) < 0;
        });
    const auto group = static_cast<std::size_t>(found - first);
    if (group == count_) return 0;
    const std::size_t next = nextOfGroup_[group];
    if (next == count_ || entries_[next].key.compare(key) != 0) return 0;
    nextOfGroup_[group] = static_cast<std::uint16_t>(next + 1);
    return entries_[next].row;
  }

 private:
  struct Entry {
    std::string_view key;  // in text_
    std::uint16_t row;
  };

  std::array<char, MOST_ROWS * KEY_FORM_WIDTH> text_{};
  std::size_t textUsed_ = 0;
  std::array<Entry, MOST_ROWS> entries_{};
  std::size_t count_ = 0;
  // For the first entry of each key: the next entry of that key to take.
  std::array<std::uint16_t, MOST_ROWS> nextOfGroup_{};
};

// Zero-initialized static storage: nothing touches it before a build.
constinit UnpairedKeys unpairedKeys;

struct UnpairedRows {
  bool any = false;
  bool anyKeyMayChange = false;
};

// Which rows of `set` have no partner, and whether normalizing may change
// the key of one of them.
UnpairedRows unpairedRowsOf(const DataSet& set) {
  UnpairedRows unpaired;
  for (int row = 1; row <= set.rows; ++row) {
    if (set.table.record(row).partner != 0) continue;
    unpaired.any = true;
    if (normalizingMayChange(set.table.key(row))) {
      unpaired.anyKeyMayChange = true;
      break;
    }
  }
  return unpaired;
}

// Whether some B row may be a near miss. Keys that normalizing leaves as
// they are are equal only when their bytes are, and such an A row would
// have taken such a B row: so there is none unless a key may change.
bool nearMissesMayExist(const DataSet& a, const DataSet& b) {
  const UnpairedRows inA = unpairedRowsOf(a);
  if (!inA.any) return false;
  const UnpairedRows inB = unpairedRowsOf(b);
  return inB.any && (inA.anyKeyMayChange || inB.anyKeyMayChange);
}

KeyFormRoom keyOfB;
KeyFormRoom shownKeyA;
KeyFormRoom shownKeyB;

std::string_view shown(const DataSet& set, int row, KeyFormRoom& room) {
  return {room.data(), showKey(set.table.key(row), set.encoding, room)};
}

}  // namespace

NearMisses findNearMisses(const DataSet& a, const DataSet& b) {
  NearMisses found;
  if (!nearMissesMayExist(a, b)) return found;
  unpairedKeys.build(a);
  for (int row = 1; row <= b.rows; ++row) {
    if (b.table.record(row).partner != 0) continue;
    const std::size_t length =
        normalizeKey(b.table.key(row), b.encoding, keyOfB);
    const int partner = unpairedKeys.take({keyOfB.data(), length});
    if (partner == 0) continue;
    if (found.count++ == 0) {
      found.lineB = row;
      found.lineA = partner;
    }
  }
  if (found.count > 0) {
    found.keyB = shown(b, found.lineB, shownKeyB);
    found.keyA = shown(a, found.lineA, shownKeyA);
  }
  return found;
}

}  // namespace korven
