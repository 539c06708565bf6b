// CRC-32 as ZIP uses it (the polynomial of zlib's crc32), computed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvanel {

// The CRC-32 of the bytes so far extended by `data`; start from 0.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data);
std::uint32_t crc32_update(std::uint32_t crc, std::string_view data);

// The CRC-32 of `data`.
inline std::uint32_t crc32_of(std::span<const std::uint8_t> data) { return crc32_update(0, data); }

// The CRC-32 of A followed by B, from crc(A), crc(B) and B's length: pieces checked on separate
// threads join into the CRC of the whole.
std::uint32_t crc32_concat(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

}  // namespace corvanel
