// The line assembler on arbitrary row parts, in a row room that has guard
// bytes on both sides.
//
// Input layout: byte 0 gives the gap commas and byte 1 the tail commas
// (each modulo MAX_FIELDS), bytes 2 and 3 the lengths of the first and the
// second text (each modulo ROW_TEXT_WIDTH + 1), and the rest the bytes of
// the first text and then the second, blanks after the input's end.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "format/text.h"
#include "fuzz_check.h"
#include "match/assembler.h"

namespace korven::fuzz {
namespace {

constexpr std::size_t GUARD_SIZE = 64;
constexpr char GUARD_BYTE = '\x5A';
constexpr char UNWRITTEN = '\xA5';
constexpr std::size_t HEADER_SIZE = 4;

struct GuardedRow {
  std::array<char, GUARD_SIZE> before;
  std::array<char, ROW_WIDTH> row;
  std::array<char, GUARD_SIZE> after;
};
static_assert(offsetof(GuardedRow, row) == GUARD_SIZE);
static_assert(offsetof(GuardedRow, after) == GUARD_SIZE + ROW_WIDTH);

struct Call {
  std::string first;
  int gapCommas = 0;
  std::string second;
  int tailCommas = 0;
};

Call parse(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[HEADER_SIZE] = {};
  const std::size_t headerSize = std::min(size, HEADER_SIZE);
  if (headerSize > 0) std::memcpy(header, data, headerSize);
  Call call;
  call.gapCommas = header[0] % MAX_FIELDS;
  call.tailCommas = header[1] % MAX_FIELDS;
  std::string bytes(reinterpret_cast<const char*>(data) + headerSize,
                    size - headerSize);
  const std::size_t firstLength = header[2] % (ROW_TEXT_WIDTH + 1);
  const std::size_t secondLength = header[3] % (ROW_TEXT_WIDTH + 1);
  bytes.resize(firstLength + secondLength, BLANK);
  call.first = bytes.substr(0, firstLength);
  call.second = bytes.substr(firstLength, secondLength);
  return call;
}

GuardedRow guarded;

bool all(std::string_view bytes, char byte) {
  return bytes.find_first_not_of(byte) == std::string_view::npos;
}

}  // namespace
}  // namespace korven::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace korven;
  using namespace korven::fuzz;
  const Call call = parse(data, size);
  guarded.before.fill(GUARD_BYTE);
  guarded.after.fill(GUARD_BYTE);
  guarded.row.fill(UNWRITTEN);
  const std::size_t length =
      assembleRow({call.first, call.gapCommas, call.second, call.tailCommas},
                  RowRoom(guarded.row));

  const std::string want = call.first + std::string(call.gapCommas, ',') +
                           call.second + std::string(call.tailCommas, ',');
  FUZZ_CHECK(length == want.size());
  FUZZ_CHECK(length <= ROW_WIDTH);
  const std::string_view row = viewOf(guarded.row);
  FUZZ_CHECK_BYTES("assembled line", row.substr(0, length), want);
  // Nothing after the row, nothing outside the room.
  FUZZ_CHECK(all(row.substr(length), UNWRITTEN));
  FUZZ_CHECK(all(viewOf(guarded.before), GUARD_BYTE));
  FUZZ_CHECK(all(viewOf(guarded.after), GUARD_BYTE));
  return 0;
}
