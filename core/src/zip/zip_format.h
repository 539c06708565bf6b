// Pieces of the ZIP file format shared by the reader and the writer: record signatures, the
// little-endian field helpers, MS-DOS time stamps and the decoding of entry names.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::zip {

inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kEndOfCentralSignature = 0x06054b50;
inline constexpr uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074b50;

inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kUnicodePathExtraId = 0x7075;  // Info-ZIP's UTF-8 form of the name

inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndOfCentralSize = 22;
inline constexpr size_t kZip64EndSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;

// General-purpose flag bits.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr uint16_t kFlagUtf8 = 0x0800;

inline uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const unsigned char* p) {
  return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}

inline void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// An MS-DOS date and time: date in the high 16 bits, time in the low 16 bits.
struct DosTime {
  uint16_t time = 0;
  uint16_t date = (1 << 5) | 1;  // 1980-01-01 00:00:00
};

// `unix_seconds` in UTC as an MS-DOS time stamp, seconds rounded down to an even number; a time
// outside the years 1980 to 2107 gives 1980-01-01 00:00:00.
DosTime dos_time_from_unix(int64_t unix_seconds);

// Decodes an entry name: UTF-8 (invalid bytes as U+FFFD) when `utf8_flag` is set, otherwise IBM
// code page 437.
std::string decode_entry_name(std::string_view raw, bool utf8_flag);

// The data of the first extra field with header `id` in a record's extra bytes, or none. A damaged
// tail (a field longer than the bytes left) ends the search, as other readers treat it.
std::optional<std::string_view> find_extra_field(std::string_view extra, uint16_t id);

// What a central directory record holds about its entry's name.
struct StoredName {
  std::string_view raw;      // the name's bytes
  uint16_t flags = 0;        // general-purpose flags
  uint16_t version_made_by = 0;
  std::string_view extra;    // the record's extra fields
};

// The entry's name as text. UTF-8 when the language-encoding flag is set. Otherwise the name of an
// Info-ZIP Unicode Path field (version 1) whose CRC-32 is that of the stored bytes, the format's
// rule, since a field left behind when another tool renamed the entry names some other file.
// Otherwise, for an archive made on Unix or macOS, whose names are the file system's own bytes,
// the stored name as UTF-8 when it is valid UTF-8. Otherwise code page 437.
std::string entry_name_text(const StoredName& name);

}  // namespace corvanel::zip
