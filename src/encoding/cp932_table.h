// The tables between Unicode and code page 932, generated from the standard
// mapping by tools/make-cp932-table.py into cp932_table.cc.
#pragma once

#include <cstdint>
#include <span>

namespace korven {

struct CodePage932Entry {
  std::uint16_t unicode;
  // A single byte (0xA1 to 0xDF, half-width katakana) when below 0x100;
  // otherwise the lead byte times 256 plus the trail byte.
  std::uint16_t code;
};

// Every character outside ASCII that code page 932 can write, once each,
// sorted by `unicode`, with the code Windows writes for it. ASCII is not in
// it: code page 932 writes each ASCII byte as itself.
std::span<const CodePage932Entry> codePage932Table();

// Every code outside ASCII that code page 932 reads, once each, sorted by
// `code`, with the character it reads as; also the codes that are never
// written, as their character has another (rows 0xED and 0xEE, and a few
// signs of rows 0x87 and 0xFA). A code missing here reads as nothing.
std::span<const CodePage932Entry> codePage932Decodings();

}  // namespace korven
