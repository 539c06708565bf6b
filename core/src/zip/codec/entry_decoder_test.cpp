/*
 * Checks the entry decoders and the CRC-32 helpers against data made by Python's zipfile, 7-Zip
 * and the compression libraries. The archive builders pack the same source files, and
 * expect_entries_decode compares each entry with its source, streamed and whole. Other tests cut
 * or damage such data and look at the error, often at its exact text, so rewording a message
 * breaks them. When Python or `7zz` cannot run, a builder returns an empty string and the test
 * fails instead of being skipped.
 */
#include "zip/codec/entry_decoder.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/zip_fixture.h"
#include "zip/crc32.h"

namespace corvanel {
namespace {

using testing::mixed_content;
using testing::RawZipEntry;
using testing::TempDir;

// The span borrows the string's bytes, so `s` has to outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Feeds `data` in pieces of `in_chunk` bytes and drains into a buffer of `out_chunk` bytes.
Result<std::string> decode_streaming(const EntryDecoderParams& params, const std::string& data,
                                     std::size_t in_chunk, std::size_t out_chunk) {
  CV_TRY_ASSIGN(auto decoder, make_entry_decoder(params));
  std::string result;
  std::vector<std::uint8_t> out(out_chunk);
  std::size_t fed = 0;  // bytes of `data` handed over so far
  std::span<const std::uint8_t> pending;
  while (!decoder->finished()) {
    // A new piece is taken only when the last one is used up; whatever a decoder leaves over is
    // offered to it again.
    if (pending.empty() && fed < data.size()) {
      const std::size_t n = std::min(in_chunk, data.size() - fed);
      pending = bytes_of(data).subspan(fed, n);
      fed += n;
    }
    // The last flag turns true when the final piece is handed over, even if part of it still waits
    // in `pending`. For empty data it is true from the first call.
    CV_TRY_ASSIGN(DecodeStep step, decoder->decode(pending, out, fed == data.size()));
    pending = pending.subspan(step.consumed);
    result.append(reinterpret_cast<const char*>(out.data()), step.produced);
    // Before the end of the input, a call without progress just asks for more. At the end there is
    // no more to give, and the loop would never stop.
    if (step.consumed == 0 && step.produced == 0 && !step.finished && fed == data.size()) {
      return Error("decoder made no progress at the end of its input");
    }
  }
  return result;
}

// `declared` sets the buffer size independently of `params`, so a test can make it too small on
// purpose. A stream that yields less shortens the result.
Result<std::string> decode_whole(const EntryDecoderParams& params, const std::string& data,
                                 std::size_t declared) {
  std::string out(declared, '\0');
  std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  CV_TRY_ASSIGN(std::size_t n, decode_entry_buffer(params, bytes_of(data), room));
  out.resize(n);
  return out;
}

// The flags matter for LZMA, where they tell whether the stream ends with a marker.
EntryDecoderParams params_of(const RawZipEntry& e) {
  return {.method = e.method, .flags = e.flags, .uncompressed_size = e.uncompressed_size};
}

// The files every fixture archive holds: an empty one, a tiny one, and mixed content large
// enough to span many blocks and the whole window.
struct SourceFile {
  std::string name;
  std::string content;
};

// Built anew on each call, once when an archive is written and again when it is checked, so
// mixed_content has to return the same bytes for the same arguments.
std::vector<SourceFile> source_files() {
  return {{"empty.bin", ""}, {"tiny.txt", "a"}, {"mixed.bin", mixed_content(300 * 1024, 7)}};
}

std::filesystem::path write_sources(const TempDir& dir) {
  for (const auto& f : source_files()) testing::write_file(dir / "src" / f.name, f.content);
  return dir / "src";
}

// Builds an archive with Python's zipfile; `compression` is a zipfile constant's name.
std::string python_archive(const TempDir& dir, const std::string& compression) {
  const auto src = write_sources(dir);
  const auto out = dir / ("py-" + compression + ".zip");
  // The script takes the archive path, the source folder and then the file names. The second
  // argument of z.write stores the bare name, which expect_entries_decode later looks up.
  std::string script = "import zipfile,sys\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile." + compression + ") as z:\n"
                       "    for n in sys.argv[3:]: z.write(sys.argv[2] + '/' + n, n)\n";
  testing::write_file(dir / "make.py", script);
  std::string cmd = testing::python_command() + " " + testing::shell_quote((dir / "make.py").string()) + " " +
                    testing::shell_quote(out.string()) + " " + testing::shell_quote(src.string());
  // The names go into the shell command unquoted, so a source file's name must hold no spaces or
  // shell characters.
  for (const auto& f : source_files()) cmd += " " + f.name;
  if (testing::run_command(cmd) != 0) return {};
  return testing::read_file(out);
}

// Checks every entry of `archive` against the source files, streamed in several shapes and whole.
void expect_entries_decode(const std::string& archive, std::uint16_t method) {
  // A failed ASSERT leaves only this helper; the calling test goes on with its next case.
  ASSERT_FALSE(archive.empty()) << "the fixture archive could not be made";
  const auto entries = testing::raw_zip_entries(archive);
  const auto sources = source_files();
  ASSERT_EQ(entries.size(), sources.size());
  for (const RawZipEntry& e : entries) {
    SCOPED_TRACE(e.name);
    // Matching by name makes the order in which a tool stores the files irrelevant.
    auto source = std::find_if(sources.begin(), sources.end(),
                               [&](const SourceFile& f) { return f.name == e.name; });
    ASSERT_NE(source, sources.end());
    const std::string& want = source->content;
    // Tiny files may be stored plain whatever the archive's method.
    if (want.size() > 100) {
      EXPECT_EQ(e.method, method);
    }
    // Compares the archive's own CRC with the source before anything is decoded, so a bad fixture
    // is not mistaken for a decoder fault.
    EXPECT_EQ(e.crc32, crc32_update(0, want));
    struct Shape {
      std::size_t in_chunk, out_chunk;
    };
    // The two small shapes make a decoder stop and resume in the middle of its fields, with output
    // running out as often as input. The last one offers 1 MiB of output room, more than the
    // largest source file needs.
    for (Shape s : {Shape{1, 1}, Shape{7, 3}, Shape{4096, 65536}, Shape{1 << 20, 1 << 20}}) {
      // The 307200-byte mixed file runs only the last two shapes; the empty and one-byte files run
      // all four.
      if (want.size() > 100000 && s.in_chunk < 4096) continue;  // byte-at-a-time: small files only
      auto got = decode_streaming(params_of(e), e.data, s.in_chunk, s.out_chunk);
      ASSERT_TRUE(got.ok()) << got.error().text();
      ASSERT_EQ(got->size(), want.size());
      EXPECT_TRUE(*got == want) << "in " << s.in_chunk << " out " << s.out_chunk;
    }
    // For empty.bin the buffer has no room at all, so this also covers a stream that ends without
    // producing a byte.
    auto whole = decode_whole(params_of(e), e.data, want.size());
    ASSERT_TRUE(whole.ok()) << whole.error().text();
    EXPECT_TRUE(*whole == want);
  }
}

// Builds an archive with 7-Zip; `method` is its name for the method (-mm=...).
std::string sevenzip_archive(const TempDir& dir, const std::string& method) {
  const auto src = write_sources(dir);
  const auto out = dir / ("7z-" + method + ".zip");
  // Running inside the source folder makes 7-Zip store bare names. A relative archive path would
  // be resolved against that folder too, so `out` should be absolute.
  std::string cmd = "cd " + testing::shell_quote(src.string()) + " && 7zz a -bd -bso0 -bsp0 -tzip -mm=" +
                    method + " " + testing::shell_quote(out.string());
  for (const auto& f : source_files()) cmd += " " + f.name;
  if (testing::run_command(cmd) != 0) return {};
  return testing::read_file(out);
}

TEST(EntryDecoder, DecodesPythonArchives) {
  struct Case {
    const char* compression;
    std::uint16_t method;
  };
  for (Case c : {Case{"ZIP_STORED", kZipStored}, Case{"ZIP_DEFLATED", kZipDeflate},
                 Case{"ZIP_BZIP2", kZipBzip2}, Case{"ZIP_LZMA", kZipLzma}}) {
    SCOPED_TRACE(c.compression);
    TempDir dir;
    expect_entries_decode(python_archive(dir, c.compression), c.method);
  }
}

TEST(EntryDecoder, Decodes7zipArchives) {
  struct Case {
    const char* method_name;
    std::uint16_t method;
  };
  for (Case c : {Case{"Deflate", kZipDeflate}, Case{"Deflate64", kZipDeflate64},
                 Case{"BZip2", kZipBzip2}, Case{"LZMA", kZipLzma}}) {
    SCOPED_TRACE(c.method_name);
    TempDir dir;
    expect_entries_decode(sevenzip_archive(dir, c.method_name), c.method);
  }
}

// The entries of an archive whose XZ and Zstandard data were made here with the libraries.
std::string library_archive(std::uint16_t method) {
  std::vector<RawZipEntry> entries;
  for (const auto& f : source_files()) {
    RawZipEntry e;
    e.name = f.name;
    e.method = method;
    // CRC and size describe the plain content, while `data` holds the compressed bytes, as in a
    // real ZIP entry.
    e.crc32 = crc32_update(0, f.content);
    e.uncompressed_size = f.content.size();
    // Anything but XZ gets Zstandard data, so other methods must not be passed in.
    e.data = method == kZipXz ? testing::xz_compress(f.content) : testing::zstd_compress(f.content);
    entries.push_back(std::move(e));
  }
  return testing::make_zip(entries);
}

TEST(EntryDecoder, DecodesXzAndZstandardEntries) {
  for (std::uint16_t method : {kZipXz, kZipZstandard}) {
    SCOPED_TRACE(zip_method_name(method));
    expect_entries_decode(library_archive(method), method);
  }
}

// The compressed data of the mixed file in an archive of `method`.
std::string mixed_entry_data(std::uint16_t method, RawZipEntry* entry_out = nullptr) {
  // The archive is read into memory before the function returns, so its folder can vanish with
  // `dir`.
  TempDir dir;
  std::string archive;
  switch (method) {
    case kZipDeflate: archive = python_archive(dir, "ZIP_DEFLATED"); break;
    case kZipDeflate64: archive = sevenzip_archive(dir, "Deflate64"); break;
    case kZipBzip2: archive = python_archive(dir, "ZIP_BZIP2"); break;
    case kZipLzma: archive = python_archive(dir, "ZIP_LZMA"); break;
    // Meant for XZ and Zstandard: library_archive would pack Zstandard data under any other
    // number.
    default: archive = library_archive(method); break;
  }
  if (archive.empty()) return {};
  for (const RawZipEntry& e : testing::raw_zip_entries(archive)) {
    if (e.name == "mixed.bin") {
      // Left untouched when the archive could not be made or has no such entry, so callers check
      // the returned data first.
      if (entry_out) *entry_out = e;
      return e.data;
    }
  }
  return {};
}

TEST(EntryDecoder, TruncatedAndGarbageDataFailCleanly) {
  for (std::uint16_t method : {kZipDeflate, kZipDeflate64, kZipBzip2, kZipLzma, kZipXz, kZipZstandard}) {
    const std::string name = zip_method_name(method);
    SCOPED_TRACE(name);
    RawZipEntry entry;
    const std::string data = mixed_entry_data(method, &entry);
    ASSERT_FALSE(data.empty());
    const EntryDecoderParams params = params_of(entry);
    // Cuts to nothing, to 5 bytes (inside the 9-byte header of an LZMA entry), to half, and to all
    // but the last byte, since even one missing byte must be noticed.
    for (std::size_t keep : {std::size_t{0}, std::size_t{5}, data.size() / 2, data.size() - 1}) {
      SCOPED_TRACE(keep);
      auto got = decode_streaming(params, data.substr(0, keep), 4096, 65536);
      ASSERT_FALSE(got.ok());
      const std::string text = got.error().text();
      // A cut may show up as missing or as invalid data, so both wordings pass. Both begin from
      // zip_method_name, which means each codec's own name in its errors has to match the method
      // table.
      EXPECT_TRUE(text == name + " data is truncated: the compressed data ends before the end of the stream" ||
                  text.starts_with("corrupt " + name + " data: "))
          << text;
      EXPECT_FALSE(decode_whole(params, data.substr(0, keep), entry.uncompressed_size).ok());
    }
    // The middle of the stream overwritten with noise.
    std::string garbled = data;
    // The 64 consecutive XOR values, cut to a byte, all differ, so at most one is zero and at
    // least 63 bytes really change. The range fits only if the data has 95 bytes or more: 95 / 3 +
    // 64 = 95.
    for (std::size_t i = data.size() / 3; i < data.size() / 3 + 64; ++i) garbled[i] ^= static_cast<char>(0x5A + i);
    auto got = decode_streaming(params, garbled, 4096, 65536);
    if (got.ok()) {
      // A few formats can decode noise into other bytes; the container's CRC-32 catches that.
      EXPECT_NE(crc32_update(0, *got), entry.crc32);
    } else {
      EXPECT_TRUE(got.error().text().starts_with("corrupt " + name + " data: ")) << got.error().text();
    }
    EXPECT_FALSE(decode_streaming(params, "garbage that is not a stream at all", 7, 5).ok());
  }
}

// Raw LZMA1 without an end marker (flag bit 1 clear), behind the entry's own 9-byte header.
std::string lzma_entry_without_marker(const std::string& plain) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  // Without the flag that allows an end marker, the LZMA1EXT encoder writes none; plain LZMA1
  // would add one.
  options.ext_flags = 0;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) return {};
  // Roomy enough for a single lzma_code call: 200000 plain bytes get 304096. If it were still too
  // small, `rc` would not be LZMA_STREAM_END and the result would be empty.
  std::string raw(plain.size() + plain.size() / 2 + 4096, '\0');
  strm.next_in = reinterpret_cast<const std::uint8_t*>(plain.data());
  strm.avail_in = plain.size();
  strm.next_out = reinterpret_cast<std::uint8_t*>(raw.data());
  strm.avail_out = raw.size();
  const lzma_ret rc = lzma_code(&strm, LZMA_FINISH);
  raw.resize(strm.total_out);
  lzma_end(&strm);
  // Tested after lzma_end, so the encoder's memory is released on failure too.
  if (rc != LZMA_STREAM_END) return {};
  std::uint8_t props[5];
  lzma_filter lzma1{LZMA_FILTER_LZMA1, &options};
  if (lzma_properties_encode(&lzma1, props) != LZMA_OK) return {};
  // Two version bytes, then the properties' length, 5, in little-endian order, then the
  // properties: 2 + 2 + 5 = 9. The explicit count of 4 keeps the zero byte, at which a plain C
  // string would stop.
  return std::string("\x10\x02\x05\x00", 4) + std::string(reinterpret_cast<char*>(props), 5) + raw;
}

TEST(EntryDecoder, LzmaWithoutEndMarkerStopsAtTheDeclaredSize) {
  const std::string plain = mixed_content(200000, 11);
  const std::string data = lzma_entry_without_marker(plain);
  ASSERT_FALSE(data.empty());
  const EntryDecoderParams params{.method = kZipLzma, .flags = 0, .uncompressed_size = plain.size()};
  // Pieces of 1 and 3 bytes spread the 9-byte header over several calls.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{100000}}) {
    auto got = decode_streaming(params, data, chunk, 4096);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(*got == plain);
  }
  // With neither a marker nor a size nothing would tell where the stream ends, so creating the
  // decoder already fails.
  auto missing = make_entry_decoder({.method = kZipLzma, .flags = 0, .uncompressed_size = {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "an LZMA entry without an end marker needs its uncompressed size");
  // Without the marker and told the stream ends with one, the decoder runs off the end of the data.
  EXPECT_FALSE(decode_streaming({.method = kZipLzma, .flags = kZipFlagLzmaEndMarker, .uncompressed_size = {}},
                                data, 4096, 4096).ok());
  std::string bad_props = data;
  // Index 2 is the low byte of the properties' length, which now reads 6.
  bad_props[2] = 6;
  auto got = decode_streaming(params, bad_props, 4096, 4096);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "corrupt LZMA data: the properties take 6 bytes instead of 5");
}

TEST(EntryDecoder, UnknownMethodIsNamed) {
  struct Case {
    std::uint16_t method;
    const char* text;
  };
  // Methods 6 and 98 are in the name table without a decoder; 77 is in neither, so its message has
  // no name.
  for (Case c : {Case{6, "unsupported compression method 6 (Implode)"},
                 Case{98, "unsupported compression method 98 (PPMd)"},
                 Case{77, "unsupported compression method 77"}}) {
    auto decoder = make_entry_decoder({.method = c.method, .flags = 0, .uncompressed_size = {}});
    ASSERT_FALSE(decoder.ok());
    EXPECT_EQ(decoder.error().text(), c.text);
    EXPECT_FALSE(zip_method_supported(c.method));
  }
}

// Raw Deflate of `data` made with zlib.
std::string deflate_raw(const std::string& data) {
  z_stream z{};
  // Negative window bits leave out the zlib header and trailer, as ZIP entries need.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst case for this stream's settings, so it comes after the init call,
  // and one deflate call with Z_FINISH can then complete.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = data.size();
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(EntryDecoder, DeflateFailuresAreClear) {
  const std::string plain = mixed_content(50000, 3);
  const std::string packed = deflate_raw(plain);
  const EntryDecoderParams deflate{.method = kZipDeflate, .flags = 0, .uncompressed_size = {}};

  auto truncated = decode_streaming(deflate, packed.substr(0, packed.size() / 2), 1000, 4096);
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error().text(),
            "Deflate data is truncated: the compressed data ends before the end of the stream");
  // libdeflate refuses the cut data first, so the streaming fallback is what produces this error.
  auto truncated_whole = decode_whole(deflate, packed.substr(0, packed.size() / 2), plain.size());
  ASSERT_FALSE(truncated_whole.ok());

  // Block type 3 does not exist.
  auto bad = decode_streaming(deflate, std::string("\x07\x00\x00", 3), 16, 16);
  // Deflate reads bits from the low end: 0x07 sets the last-block bit and then both type bits,
  // giving type 3. The detail in the expected text is zlib's own message.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "corrupt Deflate data: invalid block type");

  // One byte short: libdeflate lacks room and gives up, the streaming loop fills the buffer, and
  // the next byte lands in the probe of decode_entry_buffer.
  auto larger = decode_whole(deflate, packed, plain.size() - 1);
  ASSERT_FALSE(larger.ok());
  EXPECT_EQ(larger.error().text(), "the data decompresses to more than its declared size of " +
                                       std::to_string(plain.size() - 1) + " bytes");
  auto stored_larger = decode_whole({.method = kZipStored, .flags = 0, .uncompressed_size = {}}, "abc", 2);
  ASSERT_FALSE(stored_larger.ok());

  // Bytes after the end of the stream are left unconsumed for the caller to judge.
  auto decoder = make_entry_decoder(deflate);
  ASSERT_TRUE(decoder.ok());
  const std::string with_tail = packed + "TAIL";
  std::vector<std::uint8_t> out(plain.size() + 10);
  // Although flagged as the last input, the unread tail is no error, because reaching the end of
  // the stream is handled before the truncation check.
  auto step = (*decoder)->decode(bytes_of(with_tail), out, true);
  ASSERT_TRUE(step.ok()) << step.error().text();
  EXPECT_TRUE(step->finished);
  EXPECT_EQ(step->consumed, packed.size());
  EXPECT_EQ(step->produced, plain.size());
}

TEST(Crc32, MatchesZlibAndConcatenates) {
  const std::string a = mixed_content(10000, 1), b = mixed_content(777, 2);
  const std::uint32_t whole = crc32_update(0, a + b);
  // `::crc32` is zlib's function, an independent reference for the one under test.
  EXPECT_EQ(whole, ::crc32(0, reinterpret_cast<const Bytef*>((a + b).data()), (a + b).size()));
  // Passing an earlier result as the start value continues the checksum, so splitting the data
  // must not change it.
  EXPECT_EQ(crc32_update(crc32_update(0, a), b), whole);
  // Joins two separately computed CRCs using only the length of the second part, without reading
  // the bytes again.
  EXPECT_EQ(crc32_concat(crc32_update(0, a), crc32_update(0, b), b.size()), whole);
  // The usual check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(crc32_update(0, std::string_view("123456789")), 0xCBF43926u);
}

}  // namespace
}  // namespace corvanel
