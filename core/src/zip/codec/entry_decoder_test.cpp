#include "zip/codec/entry_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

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
    if (pending.empty() && fed < data.size()) {
      const std::size_t n = std::min(in_chunk, data.size() - fed);
      pending = bytes_of(data).subspan(fed, n);
      fed += n;
    }
    CV_TRY_ASSIGN(DecodeStep step, decoder->decode(pending, out, fed == data.size()));
    pending = pending.subspan(step.consumed);
    result.append(reinterpret_cast<const char*>(out.data()), step.produced);
    if (step.consumed == 0 && step.produced == 0 && !step.finished && fed == data.size()) {
      return Error("decoder made no progress at the end of its input");
    }
  }
  return result;
}

Result<std::string> decode_whole(const EntryDecoderParams& params, const std::string& data,
                                 std::size_t declared) {
  std::string out(declared, '\0');
  std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  CV_TRY_ASSIGN(std::size_t n, decode_entry_buffer(params, bytes_of(data), room));
  out.resize(n);
  return out;
}

EntryDecoderParams params_of(const RawZipEntry& e) {
  return {.method = e.method, .flags = e.flags, .uncompressed_size = e.uncompressed_size};
}

// The files every fixture archive holds: an empty one, a tiny one, and mixed content large
// enough to span many blocks and the whole window.
struct SourceFile {
  std::string name;
  std::string content;
};

std::vector<SourceFile> source_files() {
  return {{"empty.bin", ""}, {"tiny.txt", "a"}, {"mixed.bin", mixed_content(700 * 1024, 7)}};
}

std::filesystem::path write_sources(const TempDir& dir) {
  for (const auto& f : source_files()) testing::write_file(dir / "src" / f.name, f.content);
  return dir / "src";
}

// Builds an archive with Python's zipfile; `compression` is a zipfile constant's name.
std::string python_archive(const TempDir& dir, const std::string& compression) {
  const auto src = write_sources(dir);
  const auto out = dir / ("py-" + compression + ".zip");
  std::string script = "import zipfile,sys\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile." + compression + ") as z:\n"
                       "    for n in sys.argv[3:]: z.write(sys.argv[2] + '/' + n, n)\n";
  testing::write_file(dir / "make.py", script);
  std::string cmd = "python3 " + testing::shell_quote((dir / "make.py").string()) + " " +
                    testing::shell_quote(out.string()) + " " + testing::shell_quote(src.string());
  for (const auto& f : source_files()) cmd += " " + f.name;
  if (testing::run_command(cmd) != 0) return {};
  return testing::read_file(out);
}

// Checks every entry of `archive` against the source files, streamed in several shapes and whole.
void expect_entries_decode(const std::string& archive, std::uint16_t method) {
  ASSERT_FALSE(archive.empty()) << "the fixture archive could not be made";
  const auto entries = testing::raw_zip_entries(archive);
  const auto sources = source_files();
  ASSERT_EQ(entries.size(), sources.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawZipEntry& e = entries[i];
    SCOPED_TRACE(e.name);
    ASSERT_EQ(e.name, sources[i].name);
    const std::string& want = sources[i].content;
    // An empty file may be stored plain whatever the archive's method.
    if (!want.empty()) {
      EXPECT_EQ(e.method, method);
    }
    EXPECT_EQ(e.crc32, crc32_update(0, want));
    struct Shape {
      std::size_t in_chunk, out_chunk;
    };
    for (Shape s : {Shape{1, 1}, Shape{7, 3}, Shape{4096, 65536}, Shape{1 << 20, 1 << 20}}) {
      if (want.size() > 100000 && s.in_chunk < 4096) continue;  // byte-at-a-time: small files only
      auto got = decode_streaming(params_of(e), e.data, s.in_chunk, s.out_chunk);
      ASSERT_TRUE(got.ok()) << got.error().text();
      ASSERT_EQ(got->size(), want.size());
      EXPECT_TRUE(*got == want) << "in " << s.in_chunk << " out " << s.out_chunk;
    }
    auto whole = decode_whole(params_of(e), e.data, want.size());
    ASSERT_TRUE(whole.ok()) << whole.error().text();
    EXPECT_TRUE(*whole == want);
  }
}

TEST(EntryDecoder, DecodesPythonArchives) {
  struct Case {
    const char* compression;
    std::uint16_t method;
  };
  for (Case c : {Case{"ZIP_STORED", kZipStored}, Case{"ZIP_DEFLATED", kZipDeflate}}) {
    SCOPED_TRACE(c.compression);
    TempDir dir;
    expect_entries_decode(python_archive(dir, c.compression), c.method);
  }
}

TEST(EntryDecoder, UnknownMethodIsNamed) {
  struct Case {
    std::uint16_t method;
    const char* text;
  };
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
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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
  auto truncated_whole = decode_whole(deflate, packed.substr(0, packed.size() / 2), plain.size());
  ASSERT_FALSE(truncated_whole.ok());

  // Block type 3 does not exist.
  auto bad = decode_streaming(deflate, std::string("\x07\x00\x00", 3), 16, 16);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "corrupt Deflate data: invalid block type");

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
  auto step = (*decoder)->decode(bytes_of(with_tail), out, true);
  ASSERT_TRUE(step.ok()) << step.error().text();
  EXPECT_TRUE(step->finished);
  EXPECT_EQ(step->consumed, packed.size());
  EXPECT_EQ(step->produced, plain.size());
}

TEST(Crc32, MatchesZlibAndConcatenates) {
  const std::string a = mixed_content(10000, 1), b = mixed_content(777, 2);
  const std::uint32_t whole = crc32_update(0, a + b);
  EXPECT_EQ(whole, ::crc32(0, reinterpret_cast<const Bytef*>((a + b).data()), (a + b).size()));
  EXPECT_EQ(crc32_update(crc32_update(0, a), b), whole);
  EXPECT_EQ(crc32_concat(crc32_update(0, a), crc32_update(0, b), b.size()), whole);
  EXPECT_EQ(crc32_update(0, std::string_view("123456789")), 0xCBF43926u);
}

}  // namespace
}  // namespace corvanel
