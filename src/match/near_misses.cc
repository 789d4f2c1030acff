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

std::string_view shown(const DataSet& set, int row, KeyFormRoom& room) {
  return {room.data(), showKey(set.table.key(row), set.encoding, room)};
}

// --- The kinds of the pairs and their examples

// A pair of rows, by their numbers.
struct RowPair {
  int rowB = 0;
  int rowA = 0;
  bool operator==(const RowPair&) const = default;
};

KeyFormRoom formOfA;
KeyFormRoom formOfB;

// The form of `key` normalized with `steps`, written into `room`; `form`,
// the key's form with every step, where `mayChange` says that the step
// left out changes nothing of it.
std::string_view formWithout(std::string_view key, TextEncoding encoding,
                             KeyStep step, KeySteps mayChange,
                             std::string_view form, KeyFormRoom& room) {
  if ((mayChange & stepBit(step)) == 0) return form;
  return {room.data(), normalizeKey(key, encoding, room, everyStepBut(step))};
}

// The kinds of steps that the keys of `pair` need: those without which
// their forms differ. `form` is the form of both keys with every step.
// Only the kinds that may change a key are tried, and a key is normalized
// again only for a kind that may change it.
KeySteps kindsOf(const DataSet& a, const DataSet& b, RowPair pair,
                 std::string_view form) {
  const std::string_view keyA = a.table.key(pair.rowA);
  const std::string_view keyB = b.table.key(pair.rowB);
  const KeySteps mayChangeA = stepsThatMayChange(keyA, a.encoding);
  const KeySteps mayChangeB = stepsThatMayChange(keyB, b.encoding);
  KeySteps kinds = 0;
  for (std::size_t i = 0; i < KEY_STEP_COUNT; ++i) {
    const auto step = static_cast<KeyStep>(i);
    if (((mayChangeA | mayChangeB) & stepBit(step)) == 0) continue;
    if (formWithout(keyA, a.encoding, step, mayChangeA, form, formOfA) !=
        formWithout(keyB, b.encoding, step, mayChangeB, form, formOfB))
      kinds |= stepBit(step);
  }
  return kinds;
}

// For each kind, the first pairs in B order that need it: as many as there
// are kinds, so that one is left that no earlier kind took as its example.
class KindExamples {
 public:
  void clear() {
    kinds_ = 0;
    counts_ = {};
  }
  void add(KeySteps kinds, RowPair pair) {
    kinds_ |= kinds;
    for (std::size_t i = 0; i < KEY_STEP_COUNT; ++i) {
      if ((kinds & stepBit(static_cast<KeyStep>(i))) == 0) continue;
      if (counts_[i] < KEY_STEP_COUNT) candidates_[i][counts_[i]++] = pair;
    }
  }
  KeySteps kinds() const { return kinds_; }
  // The examples in the order of the kinds, each the first candidate of its
  // kind that no earlier kind took; returns their count.
  std::size_t choose(std::array<RowPair, KEY_STEP_COUNT>& chosen) const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < KEY_STEP_COUNT; ++i) {
      const auto taken = chosen.begin() + static_cast<std::ptrdiff_t>(count);
      for (std::size_t c = 0; c < counts_[i]; ++c) {
        if (std::find(chosen.begin(), taken, candidates_[i][c]) == taken) {
          chosen[count++] = candidates_[i][c];
          break;
        }
      }
    }
    return count;
  }

 private:
  KeySteps kinds_ = 0;
  std::array<std::size_t, KEY_STEP_COUNT> counts_{};
  std::array<std::array<RowPair, KEY_STEP_COUNT>, KEY_STEP_COUNT> candidates_{};
};

KindExamples kindExamples;

// Room for the keys of the examples, and then of the first pair, as the
// console shows them.
std::array<KeyFormRoom, KEY_STEP_COUNT + 1> shownKeysA;
std::array<KeyFormRoom, KEY_STEP_COUNT + 1> shownKeysB;

NearMissPair shownPair(const DataSet& a, const DataSet& b, RowPair pair,
                       std::size_t room) {
  return {pair.rowB, pair.rowA, shown(b, pair.rowB, shownKeysB[room]),
          shown(a, pair.rowA, shownKeysA[room])};
}

}  // namespace

NearMisses findNearMisses(const DataSet& a, const DataSet& b) {
  NearMisses found;
  if (!nearMissesMayExist(a, b)) return found;
  unpairedKeys.build(a);
  kindExamples.clear();
  RowPair first;
  for (int row = 1; row <= b.rows; ++row) {
    if (b.table.record(row).partner != 0) continue;
    const std::size_t length =
        normalizeKey(b.table.key(row), b.encoding, keyOfB);
    const int partner = unpairedKeys.take({keyOfB.data(), length});
    if (partner == 0) continue;
    const RowPair pair{row, partner};
    if (found.count++ == 0) first = pair;
    kindExamples.add(kindsOf(a, b, pair, {keyOfB.data(), length}), pair);
  }
  if (found.count == 0) return found;
  found.kinds = kindExamples.kinds();
  std::array<RowPair, KEY_STEP_COUNT> chosen{};
  found.exampleCount = kindExamples.choose(chosen);
  if (found.exampleCount == 0) {
    chosen[0] = first;
    found.exampleCount = 1;
  }
  for (std::size_t i = 0; i < found.exampleCount; ++i)
    found.examples[i] = shownPair(a, b, chosen[i], i);
  found.first = shownPair(a, b, first, KEY_STEP_COUNT);
  return found;
}

}  // namespace korven
