#include "zip/crc32.h"

#include <libdeflate.h>
#include <zlib.h>

namespace corvanel {

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) {
  // libdeflate's CRC-32 uses the carry-less multiply instructions where the processor has them.
  return libdeflate_crc32(crc, data.data(), data.size());
}

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

std::uint32_t crc32_concat(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
  return static_cast<std::uint32_t>(
      ::crc32_combine(crc_a, crc_b, static_cast<z_off_t>(length_b)));
}

}  // namespace corvanel
