// The encoding scan on arbitrary text, held to the definitions read a byte
// at a time (support/encoding_model.h). The scan walks the text a character
// at a time and skips ASCII a word of 8 bytes at a time, so the inputs that
// matter are long ones with a fault anywhere.
//
// Input layout: bit 0 of byte 0 says that the file began with a byte order
// mark; the rest is the text. A missing first byte counts as zero.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/text_encoding.h"
#include "fuzz_check.h"
#include "support/encoding_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace korven;
  const bool byteOrderMark = size > 0 && (data[0] & 1U) != 0;
  const std::string_view text =
      size > 0
          ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)
          : std::string_view();

  FUZZ_CHECK(isValidUtf8(text) == testing::utf8ByDefinition(text));
  TextEncoding want = testing::encodingByDefinition(text);
  if (byteOrderMark && want != TextEncoding::Ascii) want = TextEncoding::Utf8;
  if (encodingOf(text, byteOrderMark) != want) {
    fuzz::showBytes("text", text);
    FUZZ_CHECK(encodingOf(text, byteOrderMark) == want);
  }
  return 0;
}
