// Test support for archives made by other programs: run a command, and read the raw (still
// compressed) entries of a small ZIP file through its central directory.
#pragma once

#include <cstdint>
#include <string>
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
};

// The entries of `archive` in central-directory order. Throws std::runtime_error on anything it
// does not understand (it reads small, plain archives only: no ZIP64, no encryption).
std::vector<RawZipEntry> raw_zip_entries(const std::string& archive);

// Runs `command` through /bin/sh and returns its exit status (-1 when it could not run).
int run_command(const std::string& command);

// The path quoted for /bin/sh.
std::string shell_quote(const std::string& text);

// A mix of a few kinds of content: text-like runs, repeats near and far, and random bytes, so
// every part of a decoder is exercised. The same `seed` gives the same bytes.
std::string mixed_content(std::size_t size, std::uint32_t seed);

}  // namespace corvanel::testing
