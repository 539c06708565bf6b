/*
 * Converts Unix times to MS-DOS stamps and turns stored entry names into UTF-8 text. For names,
 * the entry point tries the sources from most to least explicit: the flag, a verified Unicode Path
 * field, the host system, then code page 437. Each source that does not apply falls through to the
 * next, so a name always comes out.
 */
#include "zip/zip_format.h"

#include <ctime>

#include "util/text.h"
#include "zip/crc32.h"

namespace corvanel::zip {
namespace {

// The hosts of "version made by" whose file names are stored as the file system's bytes, UTF-8 on
// the systems of today.
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostMacOs = 19;

// The name an Info-ZIP Unicode Path field gives for `raw`: a version byte of 1, the CRC-32 of the
// stored name, then the name in UTF-8.
std::optional<std::string> unicode_path_name(std::string_view field, std::string_view raw) {
  // Five bytes hold only the version and the CRC, so a usable field needs at least one more for
  // the name.
  if (field.size() <= 5 || field[0] != 1) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(field.data());
  if (get32(p + 1) != crc32_update(0, raw)) return std::nullopt;
  return utf8_lossy(field.substr(5));
}

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

DosTime dos_time_from_unix(int64_t unix_seconds) {
  // Starts as 1980-01-01 00:00:00, which the early returns hand back unchanged.
  DosTime out;
  // 1980-01-01 and 2108-01-01 in Unix seconds.
  if (unix_seconds < 315532800 || unix_seconds >= 4354819200LL) return out;
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return out;
  // Years count from 1980 while tm_year counts from 1900, and tm_mon starts at 0. For 2024-03-15
  // this gives 44 << 9 | 3 << 5 | 15 = 0x586F.
  out.date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds have five bits, so they are halved: 59 is stored as 29 and reads back as 58.
  out.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return out;
}

std::string decode_entry_name(std::string_view raw, bool utf8_flag) {
  if (utf8_flag) return utf8_lossy(raw);
  std::string out;
  out.reserve(raw.size());
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
  // the ASCII test.
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Byte 0x81 takes index 1, U+00FC, and is appended as UTF-8.
      append_utf8(out, kCp437High[c - 0x80]);
    }
  }
  return out;
}

std::optional<std::string_view> find_extra_field(std::string_view extra, uint16_t id) {
  // A field starts with four bytes, its id and its data length; fewer left over cannot be a field.
  while (extra.size() >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    const uint16_t field_id = get16(p);
    const size_t len = get16(p + 2);
    // The loop condition keeps this subtraction from wrapping. With 10 bytes left, a length of 6
    // fits and 7 ends the search.
    if (len > extra.size() - 4) break;
    // The result is a view into the caller's bytes and must not outlive them.
    if (field_id == id) return extra.substr(4, len);
    extra.remove_prefix(4 + len);
  }
  return std::nullopt;
}

std::string entry_name_text(const StoredName& name) {
  if (name.flags & kFlagUtf8) return decode_entry_name(name.raw, true);
  if (auto field = find_extra_field(name.extra, kUnicodePathExtraId)) {
    if (auto text = unicode_path_name(*field, name.raw)) return std::move(*text);
  }
  // The high byte names the host: 0x031E gives 3, Unix.
  const uint8_t host = static_cast<uint8_t>(name.version_made_by >> 8);
  if ((host == kHostUnix || host == kHostMacOs) && is_valid_utf8(name.raw)) return std::string(name.raw);
  return decode_entry_name(name.raw, false);
}

}  // namespace corvanel::zip
