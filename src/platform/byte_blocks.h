// Sixteen bytes handled at once, for the scans that look at every byte of a
// data set. Operators work byte by byte (GCC's and Clang's vector types), in
// the machine's vector registers where it has them and as plain integer code
// where it has none; a comparison gives 0xFF for a byte where it holds and
// 0 where it does not.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace korven {

using ByteBlock = unsigned char __attribute__((vector_size(16)));
using SignedByteBlock = signed char __attribute__((vector_size(16)));
// The type the compilers' SSE2 built-ins take.
using CharBlock = char __attribute__((vector_size(16)));

inline constexpr std::size_t BYTE_BLOCK_SIZE = sizeof(ByteBlock);

// The BYTE_BLOCK_SIZE bytes of `bytes` from `at`, which must all be there.
inline ByteBlock byteBlockAt(std::string_view bytes, std::size_t at) {
  ByteBlock block;
  std::memcpy(&block, bytes.data() + at, sizeof block);
  return block;
}

// The same byte in every place.
constexpr ByteBlock everyByte(unsigned char byte) { return ByteBlock{} + byte; }

// The bytes read as signed, -128 to 127, and back.
inline SignedByteBlock asSigned(ByteBlock block) {
  return reinterpret_cast<SignedByteBlock>(block);
}
inline ByteBlock asBytes(SignedByteBlock block) {
  return reinterpret_cast<ByteBlock>(block);
}

// Each byte less `amount`, 0 where it is no larger.
inline ByteBlock saturatingMinus(ByteBlock block, unsigned char amount) {
  const ByteBlock amounts = everyByte(amount);
#if defined(__SSE2__)
  return reinterpret_cast<ByteBlock>(
      __builtin_ia32_psubusb128(reinterpret_cast<CharBlock>(block),
                                reinterpret_cast<CharBlock>(amounts)));
#else
  return block - (block < amounts ? block : amounts);
#endif
}

// The high bit of each byte, that of byte i in bit i.
inline std::uint32_t highBitsOf(ByteBlock block) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(
      __builtin_ia32_pmovmskb128(reinterpret_cast<CharBlock>(block)));
#else
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < BYTE_BLOCK_SIZE; ++i)
    bits |= static_cast<std::uint32_t>(block[i] >> 7U) << i;
  return bits;
#endif
}

// Whether some byte of `block` is not 0.
inline bool anyByteSet(ByteBlock block) {
#if defined(__SSE2__)
  return highBitsOf(asBytes(asSigned(block) == 0)) != 0xFFFFU;
#else
  std::uint64_t halves[2];
  std::memcpy(halves, &block, sizeof halves);
  return (halves[0] | halves[1]) != 0;
#endif
}

// Whether some byte of `block` has its high bit set.
inline bool anyHighBit(ByteBlock block) {
#if defined(__SSE2__)
  return highBitsOf(block) != 0;
#else
  std::uint64_t halves[2];
  std::memcpy(halves, &block, sizeof halves);
  return ((halves[0] | halves[1]) & 0x8080808080808080U) != 0;
#endif
}

}  // namespace korven
