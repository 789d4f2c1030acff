// The checks of the fuzz targets: a broken rule aborts at once, so that the
// fuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace korven::fuzz {

[[noreturn]] inline void failCheck(const char* condition, const char* file,
                                   int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file,
               line);
  std::abort();
}

// Shows `bytes` on standard error, escaping everything but printable ASCII,
// so that a failed comparison can be read.
inline void showBytes(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "%s (%zu bytes): \"", label, bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      std::fputc(byte, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", byte);
    }
  }
  std::fputs("\"\n", stderr);
}

// Aborts, showing both, when `got` differs from `want`.
inline void checkSameBytes(const char* what, std::string_view got,
                           std::string_view want, const char* file, int line) {
  if (got == want) return;
  std::fprintf(stderr, "fuzz check failed: %s differs\n", what);
  showBytes("  got ", got);
  showBytes("  want", want);
  failCheck(what, file, line);
}

}  // namespace korven::fuzz

#define FUZZ_CHECK(condition)                                    \
  do {                                                           \
    if (!(condition)) {                                          \
      ::korven::fuzz::failCheck(#condition, __FILE__, __LINE__); \
    }                                                            \
  } while (false)

#define FUZZ_CHECK_BYTES(what, got, want) \
  ::korven::fuzz::checkSameBytes(what, got, want, __FILE__, __LINE__)
