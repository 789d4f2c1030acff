// The one value type of output: an integer or a byte string, for the value
// items of formatted lines and the items of free-form lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace korven {

struct FormatValue {
  bool isInteger;
  std::int32_t integer;
  std::string_view bytes;

  static FormatValue of(std::int32_t value) { return {true, value, {}}; }
  static FormatValue of(std::string_view value) { return {false, 0, value}; }
};

}  // namespace korven
