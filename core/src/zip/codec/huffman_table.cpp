/*
 * Turns a list of code lengths into the slots that lookup reads. build counts the lengths and
 * checks that they form a usable prefix code, then numbers the codes canonically and writes each
 * one, bit-reversed, to every slot whose low index bits match it. A refused set leaves the table
 * as it was, since entries_ is written only after the checks.
 */
#include "zip/codec/huffman_table.h"

#include <array>

namespace corvanel::codec {
namespace {

std::uint32_t reverse_bits(std::uint32_t code, unsigned length) {
  std::uint32_t out = 0;
  for (unsigned i = 0; i < length; ++i) {
    out = (out << 1) | (code & 1);
    code >>= 1;
  }
  return out;
}

}  // namespace

// With primary 10 and 288 symbols this gives 1024 + 288 * 32 = 10240 entries, so a link's start
// index fits its 16-bit value.
HuffmanTable::HuffmanTable(unsigned primary, unsigned max_symbols)
    : primary_(primary),
      primary_mask_((1u << primary) - 1),
      // Every second-level table has the same size (2^(15 - primary)); there are at most as many
      // of them as symbols with long codes.
      entries_((std::size_t{1} << primary) +
               std::size_t{max_symbols} * (std::size_t{1} << (kMaxCodeBits - primary))) {}

bool HuffmanTable::build(std::span<const std::uint8_t> lengths, bool allow_single,
                         std::string_view& why) {
  std::array<unsigned, kMaxCodeBits + 1> count{};
  for (std::uint8_t len : lengths) {
    if (len > kMaxCodeBits) {
      why = "code length out of range";
      return false;
    }
    ++count[len];
  }
  count[0] = 0;
  unsigned max_len = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    if (count[len]) max_len = len;
  }
  // Codes of the current length still free: a single code of length 1 leaves 2 - 1 = 1, which then
  // doubles with each length.
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = left * 2 - static_cast<int>(count[len]);
    if (left < 0) {
      why = "over-subscribed code set";
      return false;
    }
  }
  if (left > 0 && !(allow_single && max_len <= 1)) {
    why = "incomplete code set";
    return false;
  }

  const unsigned sub_bits = max_len > primary_ ? max_len - primary_ : 0;
  const std::size_t primary_size = std::size_t{1} << primary_;
  // Unfilled slots stay invalid; their depth tells a lookup short of bits to wait for more.
  for (std::size_t i = 0; i < primary_size; ++i) {
    entries_[i] = HuffmanEntry{0, static_cast<std::uint8_t>(primary_), HuffmanEntry::kInvalid};
  }
  std::size_t next_sub = primary_size;

  std::array<std::uint32_t, kMaxCodeBits + 2> next_code{};
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    // Lengths 2, 1, 3, 3 give first codes 0, 2 and 6 for lengths 1 to 3, so the symbols get 10, 0,
    // 110 and 111.
    code = (code + count[len - 1]) << 1;
    next_code[len] = code;
  }
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned len = lengths[symbol];
    if (len == 0) continue;
    const std::uint32_t rev = reverse_bits(next_code[len]++, len);
    const HuffmanEntry entry{static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(len),
                             HuffmanEntry::kSymbol};
    if (len <= primary_) {
      // Code 110 reversed is 3, so it fills slots 3, 11, 19 and so on, whatever bits follow it.
      for (std::uint32_t i = rev; i < primary_size; i += 1u << len) entries_[i] = entry;
      continue;
    }
    HuffmanEntry& link = entries_[rev & primary_mask_];
    // No code is a prefix of another and the primary slots were reset above, so this one is either
    // invalid or a link from this build.
    if (link.kind != HuffmanEntry::kLink) {
      link = HuffmanEntry{static_cast<std::uint16_t>(next_sub), static_cast<std::uint8_t>(sub_bits),
                          HuffmanEntry::kLink};
      for (std::size_t i = 0; i < (std::size_t{1} << sub_bits); ++i) {
        entries_[next_sub + i] =
            HuffmanEntry{0, static_cast<std::uint8_t>(primary_ + sub_bits), HuffmanEntry::kInvalid};
      }
      next_sub += std::size_t{1} << sub_bits;
    }
    const unsigned rest = len - primary_;
    // With 10 primary and 5 second-level bits, a 12-bit code has rest 2 and fills 8 slots, 4
    // apart.
    for (std::uint32_t i = rev >> primary_; i < (1u << sub_bits); i += 1u << rest) {
      entries_[link.value + i] = entry;
    }
  }
  return true;
}

}  // namespace corvanel::codec
