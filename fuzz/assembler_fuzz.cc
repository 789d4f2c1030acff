// The line assembler on arbitrary field lists, in a row buffer that has
// guard bytes on both sides.
//
// Input layout: byte 0 gives the join count (modulo 12), bytes 1 to 4 the
// second column (a little-endian 32-bit value; one above MAX_SECOND_COLUMN
// is taken modulo MAX_SECOND_COLUMN + 1), and the rest fills the eleven
// slots in order, blanks after the input's end.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dataset/fields.h"
#include "fuzz_check.h"
#include "match/assembler.h"

namespace korven::fuzz {
namespace {

constexpr std::size_t GUARD_SIZE = 64;
constexpr char GUARD_BYTE = '\x5A';
constexpr std::size_t HEADER_SIZE = 5;

struct GuardedRow {
  std::array<char, GUARD_SIZE> before;
  RowBuffer row;
  std::array<char, GUARD_SIZE> after;
};
static_assert(offsetof(GuardedRow, row) == GUARD_SIZE);
static_assert(offsetof(GuardedRow, after) == GUARD_SIZE + ROW_WIDTH);

struct Call {
  std::int32_t joinCount = 0;
  std::int32_t secondColumn = 0;
  FieldList fields;
};

Call parse(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[HEADER_SIZE] = {};
  const std::size_t headerSize = std::min(size, HEADER_SIZE);
  if (headerSize > 0) std::memcpy(header, data, headerSize);
  Call call;
  call.joinCount = header[0] % (FIELD_SLOTS + 1);
  const std::uint32_t raw = header[1] | header[2] << 8 | header[3] << 16 |
                            static_cast<std::uint32_t>(header[4]) << 24;
  std::int32_t secondColumn;
  std::memcpy(&secondColumn, &raw, sizeof secondColumn);
  if (secondColumn > MAX_SECOND_COLUMN) {
    secondColumn %= MAX_SECOND_COLUMN + 1;
  }
  call.secondColumn = secondColumn;
  std::array<char, FIELD_SLOTS * FIELD_WIDTH> slots;
  slots.fill(BLANK);
  std::copy_n(data + headerSize, std::min(size - headerSize, slots.size()),
              slots.begin());
  for (std::size_t slot = 0; slot < call.fields.size(); ++slot) {
    std::copy_n(slots.begin() + slot * FIELD_WIDTH, FIELD_WIDTH,
                call.fields[slot].begin());
  }
  return call;
}

std::size_t trimmed(const Field& field) {
  const std::size_t last = viewOf(field).find_last_not_of(BLANK);
  return last == std::string_view::npos ? 0 : last + 1;
}

// Every joined slot without its trailing blanks, each with its comma, and
// the gap commas after the first one's.
std::string assembleModel(const Call& call) {
  std::string line;
  for (int slot = 0; slot < call.joinCount; ++slot) {
    const Field& field = call.fields[static_cast<std::size_t>(slot)];
    line.append(field.data(), trimmed(field));
    line += ',';
    if (slot == 0 && call.secondColumn >= 3) {
      line.append(static_cast<std::size_t>(call.secondColumn - 2), ',');
    }
  }
  return line;
}

// The length rule stated on its own: trimmed lengths, one comma per field,
// and the gap.
std::int32_t lengthRule(const Call& call) {
  std::int32_t length = call.joinCount;
  for (int slot = 0; slot < call.joinCount; ++slot) {
    length += static_cast<std::int32_t>(
        trimmed(call.fields[static_cast<std::size_t>(slot)]));
  }
  if (call.secondColumn >= 3 && call.joinCount >= 1) {
    length += call.secondColumn - 2;
  }
  return length;
}

GuardedRow guarded;

}  // namespace
}  // namespace korven::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace korven;
  using namespace korven::fuzz;
  const Call call = parse(data, size);
  guarded.before.fill(GUARD_BYTE);
  guarded.after.fill(GUARD_BYTE);
  guarded.row.fill('\xA5');  // every byte must be written
  std::int32_t lineLength = -1;
  kumitate(call.joinCount, lineLength, call.secondColumn, call.fields,
           guarded.row);

  const std::string want = assembleModel(call);
  FUZZ_CHECK(lineLength == lengthRule(call));
  FUZZ_CHECK(lineLength >= 0 && lineLength <= ROW_WIDTH);
  const std::string_view row = viewOf(guarded.row);
  const auto length = static_cast<std::size_t>(lineLength);
  FUZZ_CHECK_BYTES("assembled line", row.substr(0, length), want);
  FUZZ_CHECK(row.find_first_not_of(BLANK, length) == std::string_view::npos);
  FUZZ_CHECK(std::all_of(guarded.before.begin(), guarded.before.end(),
                         [](char c) { return c == GUARD_BYTE; }));
  FUZZ_CHECK(std::all_of(guarded.after.begin(), guarded.after.end(),
                         [](char c) { return c == GUARD_BYTE; }));
  return 0;
}
