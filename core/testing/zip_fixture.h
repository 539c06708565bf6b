// Test support for archives: small archives of named entries, and archives made by other
// programs (run a command, and read the raw, still compressed, entries of a small ZIP file
// through its central directory).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::testing {

// One entry as the archive stores it.
struct RawZipEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t uncompressed_size = 0;
  std::string data;  // the compressed bytes
  std::uint16_t made_by = 0x031E;  // "version made by": Unix, ZIP 3.0
  std::string central_extra;      // extra fields of the central record
};

// (name, content) pairs, in archive order.
using NamedEntries = std::vector<std::pair<std::string, std::string>>;

// Writes an archive at `path` holding `entries` in order, by the archive writer, the names exactly
// as given (repeated names and "./" prefixes included). Throws std::runtime_error on failure.
void write_zip_file(const std::filesystem::path& path, const NamedEntries& entries);

// The entries of `archive` in central-directory order. Throws std::runtime_error on anything it
// does not understand (it reads small, plain archives only: no ZIP64, no encryption).
std::vector<RawZipEntry> raw_zip_entries(const std::string& archive);

// A small archive holding `entries` exactly as given: method, flags, CRC-32, sizes and compressed
// bytes are written unchecked, so tests can build entries of any method (or broken ones).
std::string make_zip(const std::vector<RawZipEntry>& entries);

// An Info-ZIP Unicode Path extra field (header included): `version`, the CRC-32 of the stored name
// it claims to stand for, and the name in UTF-8.
std::string unicode_path_extra_field(char version, std::uint32_t name_crc, std::string_view utf8_name);

// `data` as one XZ stream, and as one Zstandard frame: the entry data of methods 95 and 93.
std::string xz_compress(const std::string& data);
std::string zstd_compress(const std::string& data);

// The command that runs Python 3 (the system's own when there is one: wrappers can be slow).
std::string python_command();

// Runs `command` through /bin/sh and returns its exit status (-1 when it could not run).
int run_command(const std::string& command);

// The path quoted for /bin/sh.
std::string shell_quote(const std::string& text);

// A mix of a few kinds of content: text-like runs, repeats near and far, and random bytes, so
// every part of a decoder is exercised. The same `seed` gives the same bytes.
std::string mixed_content(std::size_t size, std::uint32_t seed);

}  // namespace corvanel::testing
