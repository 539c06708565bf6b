/*
 * Makes archives in two ways, through the real archive writer or byte by byte from raw entries,
 * and reads raw entries back through the central directory. The compressors supply entry data for
 * the byte-by-byte path, and the command helpers let tests run other programs. Failures in
 * building or reading throw, so a broken fixture stops the test instead of passing bad input on.
 */
#include "testing/zip_fixture.h"

#include <lzma.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "zip/zip_writer.h"

namespace corvanel::testing {
namespace {

// Reads a little-endian number of up to 4 bytes, starting from the highest: the bytes 50 4B give
// 0x4B50. The bounds check here is what turns a truncated archive or a wild offset into an
// exception for raw_zip_entries.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  if (at + bytes > s.size()) throw std::runtime_error("zip fixture: read past the end");
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

void put(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void write_zip_file(const std::filesystem::path& path, const NamedEntries& entries) {
  zip::ZipWriterOptions options;
  options.threads = 1;
  auto writer = zip::ZipWriter::create(path, options);
  if (!writer.ok()) throw std::runtime_error(writer.error().text());
  for (const auto& [name, data] : entries) {
    if (Status added = (*writer)->add_bytes(name, data); !added.ok()) throw std::runtime_error(added.error().text());
  }
  // finish() has to succeed before the archive counts as written, so its error is checked like
  // those of the entries.
  if (auto finished = (*writer)->finish(); !finished.ok()) throw std::runtime_error(finished.error().text());
}

std::string make_zip(const std::vector<RawZipEntry>& entries) {
  std::string out, central;
  for (const RawZipEntry& e : entries) {
    // Taken before the local header is appended, as the central record must point at that header's
    // first byte. If the first entry has a 5-byte name and 10 bytes of data, the second starts at
    // 30 + 5 + 10 = 45.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // These 24 bytes have the same layout in the local header and the central record, so one
    // lambda writes both and they cannot disagree. The compressed size comes from the data itself;
    // CRC and uncompressed size are taken from the entry and may be wrong on purpose.
    auto common = [&](std::string& s) {
      put(s, 20, 2);  // version needed
      put(s, e.flags, 2);
      put(s, e.method, 2);
      put(s, 0, 2);       // time
      put(s, 0x5021, 2);  // date: 2020-01-01
      put(s, e.crc32, 4);
      put(s, static_cast<std::uint32_t>(e.data.size()), 4);
      put(s, static_cast<std::uint32_t>(e.uncompressed_size), 4);
      put(s, static_cast<std::uint32_t>(e.name.size()), 2);
    };
    put(out, 0x04034b50, 4);
    common(out);
    put(out, 0, 2);  // extra field length
    out += e.name;
    out += e.data;
    put(central, 0x02014b50, 4);
    put(central, e.made_by, 2);
    common(central);
    put(central, static_cast<std::uint32_t>(e.central_extra.size()), 2);
    put(central, 0, 2);  // comment length
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    // The upper 16 bits hold the Unix mode, here a regular file with rw-r--r--.
    put(central, 0100644u << 16, 4);
    put(central, offset, 4);
    central += e.name;
    central += e.central_extra;
  }
  const std::uint32_t central_at = static_cast<std::uint32_t>(out.size());
  out += central;
  // The end record: signature, two disk numbers, the entry count on this disk and in total, the
  // size and offset of the central directory, and a zero comment length. That is 22 bytes, the
  // minimum raw_zip_entries expects.
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  put(out, static_cast<std::uint32_t>(central.size()), 4);
  put(out, central_at, 4);
  put(out, 0, 2);
  return out;
}

std::string unicode_path_extra_field(char version, std::uint32_t name_crc, std::string_view utf8_name) {
  std::string out;
  put(out, 0x7075, 2);
  // The size counts what follows it: 1 version byte, 4 CRC bytes and the name. A 6-byte name gives
  // 11, and 15 bytes for the whole field.
  put(out, static_cast<std::uint32_t>(5 + utf8_name.size()), 2);
  out += version;
  put(out, name_crc, 4);
  out += utf8_name;
  return out;
}

// Fills name, flags, method, CRC, size and data; made_by and central_extra keep their defaults, so
// passing the result to make_zip does not carry those two over.
std::vector<RawZipEntry> raw_zip_entries(const std::string& archive) {
  if (archive.size() < 22) throw std::runtime_error("zip fixture: too short");
  // The end record is 22 bytes without a comment, so the search starts there and steps back one
  // byte at a time to allow for a trailing comment.
  std::size_t eocd = archive.size() - 22;
  while (le(archive, eocd, 4) != 0x06054b50) {
    if (eocd == 0) throw std::runtime_error("zip fixture: no end of central directory");
    --eocd;
  }
  const std::uint32_t count = le(archive, eocd + 10, 2);
  std::size_t at = le(archive, eocd + 16, 4);
  std::vector<RawZipEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (le(archive, at, 4) != 0x02014b50) throw std::runtime_error("zip fixture: bad central entry");
    RawZipEntry e;
    e.flags = static_cast<std::uint16_t>(le(archive, at + 8, 2));
    e.method = static_cast<std::uint16_t>(le(archive, at + 10, 2));
    e.crc32 = le(archive, at + 16, 4);
    const std::uint32_t compressed = le(archive, at + 20, 4);
    e.uncompressed_size = le(archive, at + 24, 4);
    const std::uint32_t name_len = le(archive, at + 28, 2);
    const std::uint32_t extra_len = le(archive, at + 30, 2);
    const std::uint32_t comment_len = le(archive, at + 32, 2);
    const std::uint32_t local = le(archive, at + 42, 4);
    // All ones means the real value sits in a ZIP64 extra field, which is not parsed here.
    if (compressed == 0xFFFFFFFF || local == 0xFFFFFFFF) throw std::runtime_error("zip fixture: ZIP64");
    e.name = archive.substr(at + 46, name_len);
    if (le(archive, local, 4) != 0x04034b50) throw std::runtime_error("zip fixture: bad local header");
    // Name and extra lengths are read again from the local header because its extra field may
    // differ in length from the central one. Sizes come from the central record, since a local
    // header may leave them zero when a data descriptor follows the data.
    const std::size_t data_at = local + 30 + le(archive, local + 26, 2) + le(archive, local + 28, 2);
    if (data_at + compressed > archive.size()) throw std::runtime_error("zip fixture: data past the end");
    e.data = archive.substr(data_at, compressed);
    entries.push_back(std::move(e));
    at += 46 + name_len + extra_len + comment_len;
  }
  return entries;
}

std::string xz_compress(const std::string& data) {
  // The buffer is sized for the worst case so encoding cannot run out of room, then cut to the
  // bytes really written.
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t out_pos = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &out_pos,
                              out.size()) != LZMA_OK) {
    throw std::runtime_error("xz_compress failed");
  }
  out.resize(out_pos);
  return out;
}

std::string zstd_compress(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  // The return value is either the compressed size or an error code, so it must be tested before
  // it is used as a length.
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd_compress failed");
  out.resize(n);
  return out;
}

std::string python_command() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  // system() returns a wait status, not an exit code. A command ended by a signal also gives -1
  // here, while one the shell cannot find gives the shell's own 127.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string mixed_content(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  static constexpr const char* kWords[] = {"stone", "dirt ", "chunk", "biome", "level", "\n",
                                           "block", "entity", "{\"x\":", "0123"};
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    const std::size_t left = size - out.size();
    switch (rng() % 4) {
      case 0: {  // words
        for (int i = 0, n = 20 + rng() % 200; i < n && out.size() < size; ++i) out += kWords[rng() % 10];
        break;
      }
      case 1: {  // a repeat of earlier bytes, near or up to 64 KiB back and beyond
        // There is nothing to repeat yet, so the loop draws another kind.
        if (out.empty()) break;
        // Capping the distance at the current size keeps the start of the repeat inside the
        // string.
        const std::size_t max_back = std::min<std::size_t>(out.size(), rng() % 2 ? 300 : 90000);
        const std::size_t back = 1 + rng() % max_back;
        const std::size_t len = std::min<std::size_t>(left, 3 + rng() % (rng() % 8 ? 300 : 70000));
        const std::size_t from = out.size() - back;
        // Copied byte by byte because the source may run into bytes this loop has just added: back
        // = 1 and len = 5 repeats the last byte five times. Such overlapping matches are what LZ
        // decoders must handle.
        for (std::size_t i = 0; i < len; ++i) out += out[from + i];
        break;
      }
      case 2: {  // random bytes
        for (std::size_t i = 0, n = std::min<std::size_t>(left, rng() % 2000); i < n; ++i) {
          out += static_cast<char>(rng());
        }
        break;
      }
      default: {  // a run of one byte
        out.append(std::min<std::size_t>(left, rng() % 5000), static_cast<char>(rng()));
        break;
      }
    }
  }
  // The word case appends whole words and can overshoot by a few bytes; this cuts the result to
  // the exact size.
  out.resize(size);
  return out;
}

}  // namespace corvanel::testing
