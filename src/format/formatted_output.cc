#include "format/formatted_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "format/text.h"

namespace korven {

void formatInteger(std::int32_t value, std::span<char> out) {
  char digits[11];
  int count = 0;
  // Work on the magnitude as an unsigned value so that the most negative
  // integer has one too.
  std::uint32_t magnitude = value < 0 ? 0U - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  const auto width = out.size();
  if (static_cast<std::size_t>(count) > width) {
    std::memset(out.data(), '*', width);
    return;
  }
  const std::size_t padding = width - static_cast<std::size_t>(count);
  std::memset(out.data(), BLANK, padding);
  for (int i = 0; i < count; ++i)
    out[padding + static_cast<std::size_t>(i)] = digits[count - 1 - i];
}

void LineGatherer::addInPieces(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == bytes_.size()) handOver();
    const std::size_t taken = std::min(bytes.size(), bytes_.size() - used_);
    std::memcpy(bytes_.data() + used_, bytes.data(), taken);
    used_ += taken;
    bytes.remove_prefix(taken);
  }
}

void LineGatherer::addBlanks(int count) {
  if (count == 0) return;
  static constexpr std::string_view BLANK_RUN =
      "                                                                ";
  while (count > 0) {
    const int run = std::min(count, static_cast<int>(BLANK_RUN.size()));
    add(BLANK_RUN.substr(0, static_cast<std::size_t>(run)));
    count -= run;
  }
}

void LineGatherer::handOver() {
  if (used_ == 0) return;
  sink_.takePiece({bytes_.data(), used_}, false);
  used_ = 0;
}

int countValueItems(LineLayout layout) {
  int count = 0;
  for (const LayoutItem& item : layout) {
    switch (item.kind) {
      case ItemKind::IntField:
      case ItemKind::Number:
      case ItemKind::String:
      case ItemKind::FittedString:
        ++count;
        break;
      case ItemKind::Repeat:
        count += item.count * countValueItems(item.items);
        break;
      default:
        break;
    }
  }
  return count;
}

namespace {

// The state of one formatted write: where the bytes go, the values not yet
// used, the blanks waiting for the next text or value.
class LayoutWriter {
 public:
  LayoutWriter(LineGatherer& out, std::span<const FormatValue> values)
      : out_(out), values_(values) {}

  // Returns true when the layout held a HoldLine.
  bool write(LineLayout layout) {
    bool holdsLine = false;
    for (const LayoutItem& item : layout) {
      switch (item.kind) {
        case ItemKind::Text:
          emit(item.text);
          break;
        case ItemKind::Blanks:
          pendingBlanks_ += item.count;
          break;
        case ItemKind::Repeat:
          for (int i = 0; i < item.count; ++i) holdsLine |= write(item.items);
          break;
        case ItemKind::LineBreak:
          pendingBlanks_ = 0;
          out_.endLine();
          break;
        case ItemKind::IntField:
          emitInteger(nextValue().integer, item.count);
          break;
        case ItemKind::Number: {
          const std::int32_t value = nextValue().integer;
          emitInteger(value, widthOf(value));
          break;
        }
        case ItemKind::String:
          emit(nextValue().bytes);
          break;
        case ItemKind::FittedString:
          emitFitted(nextValue().bytes, item.count);
          break;
        case ItemKind::HoldLine:
          holdsLine = true;
          break;
      }
    }
    return holdsLine;
  }

 private:
  const FormatValue& nextValue() { return values_[nextValue_++]; }

  // The bytes of `value` in decimal, its sign included.
  static int widthOf(std::int32_t value) {
    int width = value < 0 ? 2 : 1;
    for (std::int32_t rest = value / 10; rest != 0; rest /= 10) ++width;
    return width;
  }

  void emit(std::string_view bytes) {
    if (pendingBlanks_ != 0) {
      out_.addBlanks(pendingBlanks_);
      pendingBlanks_ = 0;
    }
    out_.add(bytes);
  }

  void emitInteger(std::int32_t value, int width) {
    char field[16];
    const auto size = static_cast<std::size_t>(std::clamp(width, 0, 16));
    formatInteger(value, {field, size});
    emit({field, size});
  }

  void emitFitted(std::string_view value, int width) {
    const auto size = static_cast<std::size_t>(width);
    if (value.size() >= size) {
      emit(value.substr(0, size));
      return;
    }
    pendingBlanks_ += static_cast<int>(size - value.size());
    emit(value);
  }

  LineGatherer& out_;
  std::span<const FormatValue> values_;
  std::size_t nextValue_ = 0;
  int pendingBlanks_ = 0;
};

// A sink that fills a slice and refuses to run past its end.
class SliceSink final : public PieceSink {
 public:
  explicit SliceSink(std::span<char> slice) : slice_(slice) {}
  void takePiece(std::string_view piece, bool) override {
    if (piece.size() > slice_.size() - used_) std::abort();
    std::memcpy(slice_.data() + used_, piece.data(), piece.size());
    used_ += piece.size();
  }
  void blankRest() { fillBlanks(slice_.subspan(used_)); }

 private:
  std::span<char> slice_;
  std::size_t used_ = 0;
};

}  // namespace

void writeFormatted(PieceSink& channel, LineLayout layout,
                    std::span<const FormatValue> values) {
  LineGatherer out(channel);
  LayoutWriter writer(out, values);
  if (writer.write(layout)) {
    out.handOver();
  } else {
    out.endLine();
  }
}

void formatIntoSlice(std::span<char> slice, LineLayout layout,
                     std::span<const FormatValue> values) {
  SliceSink sink(slice);
  LineGatherer out(sink);
  LayoutWriter writer(out, values);
  writer.write(layout);
  out.handOver();
  sink.blankRest();
}

}  // namespace korven
