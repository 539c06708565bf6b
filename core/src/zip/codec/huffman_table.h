// Canonical Huffman decoding tables for Deflate-style streams (codes packed from the least
// significant bit): a primary table indexed by the next `primary` bits, and second-level tables
// for longer codes, so one or two lookups decode any symbol.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvanel::codec {

inline constexpr unsigned kMaxCodeBits = 15;

struct HuffmanEntry {
  std::uint16_t value = 0;  // the symbol, or for a link the start of its second-level table
  std::uint8_t bits = 0;    // the code's whole length; for a link the second level's index bits
  std::uint8_t kind = 0;    // kInvalid, kSymbol or kLink
  static constexpr std::uint8_t kInvalid = 0;
  static constexpr std::uint8_t kSymbol = 1;
  static constexpr std::uint8_t kLink = 2;
};

class HuffmanTable {
 public:
  // `primary` index bits for the first level; `max_symbols` bounds the code sets it is built for.
  HuffmanTable(unsigned primary, unsigned max_symbols);

  // Builds the table from one code length per symbol (0: the symbol is unused). Fails with a
  // reason when the lengths over-subscribe the code space, or leave it incomplete: a set may be
  // incomplete only when `allow_single` and it holds one code of length 1 (or none at all), as
  // encoders write for a block with a single distance.
  bool build(std::span<const std::uint8_t> lengths, bool allow_single, std::string_view& why);

  // The entry for the next bits of `bits` (first one, then the second level if it links there).
  // An invalid entry's `bits` is the depth looked at, so a caller short of input can tell
  // "not enough bits yet" from a code that cannot occur.
  HuffmanEntry lookup(std::uint64_t bits) const {
    HuffmanEntry e = entries_[bits & primary_mask_];
    if (e.kind == HuffmanEntry::kLink) {
      e = entries_[e.value + ((bits >> primary_) & ((1u << e.bits) - 1))];
    }
    return e;
  }

 private:
  unsigned primary_;
  std::uint32_t primary_mask_;
  std::vector<HuffmanEntry> entries_;
};

}  // namespace corvanel::codec
