// Formatted line output: a fixed LineLayout combined with the values of the
// moment, written to an output channel or into a slice of a buffer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "format/format_value.h"
#include "format/piece_sink.h"

namespace korven {

enum class ItemKind {
  Text,          // fixed bytes
  Blanks,        // `count` blanks, written before the next Text or value
  Repeat,        // `items`, `count` times
  LineBreak,     // one LF; drops pending blanks
  IntField,      // next value, an integer, right-aligned in `count` bytes
  Number,        // next value, an integer, in as many bytes as it takes
  String,        // next value, a byte string, all of its bytes
  FittedString,  // next value, a byte string, fitted to `count` bytes
  HoldLine,      // the layout ends without a line end
};

struct LayoutItem {
  ItemKind kind;
  std::string_view text = {};
  int count = 0;
  std::span<const LayoutItem> items = {};
};

using LineLayout = std::span<const LayoutItem>;

constexpr LayoutItem text(std::string_view bytes) {
  return {ItemKind::Text, bytes};
}
constexpr LayoutItem blanks(int count) { return {ItemKind::Blanks, {}, count}; }
constexpr LayoutItem repeat(int count, LineLayout items) {
  return {ItemKind::Repeat, {}, count, items};
}
constexpr LayoutItem lineBreak() { return {ItemKind::LineBreak}; }
constexpr LayoutItem intField(int width) {
  return {ItemKind::IntField, {}, width};
}
constexpr LayoutItem number() { return {ItemKind::Number}; }
constexpr LayoutItem string() { return {ItemKind::String}; }
constexpr LayoutItem fittedString(int width) {
  return {ItemKind::FittedString, {}, width};
}
constexpr LayoutItem holdLine() { return {ItemKind::HoldLine}; }

// Writes `value` right-aligned in `out` (whose size is the width), with a
// minus sign for negative values; fills `out` with asterisks when the sign
// and digits do not fit.
void formatInteger(std::int32_t value, std::span<char> out);

// Collects the bytes of output lines and hands them to a sink: a piece at
// every LF, and a piece when its own buffer is full, so that a line of any
// length passes through unchanged.
class LineGatherer {
 public:
  explicit LineGatherer(PieceSink& sink) : sink_(sink) {}
  void add(std::string_view bytes) {
    if (bytes.size() > bytes_.size() - used_) return addInPieces(bytes);
    std::memcpy(bytes_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void addBlanks(int count);
  void endLine() {
    if (used_ == bytes_.size()) handOver();
    bytes_[used_++] = '\n';
    sink_.takePiece({bytes_.data(), used_}, true);
    used_ = 0;
  }
  // Hands over the bytes of an open line.
  void handOver();

 private:
  void addInPieces(std::string_view bytes);

  PieceSink& sink_;
  std::array<char, 512> bytes_;
  std::size_t used_ = 0;
};

// The number of value items (IntField, Number, String, FittedString) of
// `layout`, repeats expanded.
int countValueItems(LineLayout layout);

// Writes one layout with its values to a channel. The caller passes exactly
// one value of the right kind for each value item. Output failures are the
// channel's to handle.
void writeFormatted(PieceSink& channel, LineLayout layout,
                    std::span<const FormatValue> values);

// Writes one layout into `slice` and fills the rest of it with blanks; no
// LF is written and no byte outside the slice is touched. A layout that
// produces more bytes than the slice holds aborts the program: no layout of
// the program can do so.
void formatIntoSlice(std::span<char> slice, LineLayout layout,
                     std::span<const FormatValue> values);

}  // namespace korven
