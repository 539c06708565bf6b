#include "zip/codec/inflate64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/zip_fixture.h"
#include "zip/codec/entry_decoder.h"
#include "zip/crc32.h"

namespace corvanel::codec {
namespace {

using testing::mixed_content;

// Writes a Deflate bit stream: fields least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
 public:
  BitWriter& bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1);
    return *this;
  }
  BitWriter& code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) bit((code >> i) & 1);
    return *this;
  }
  BitWriter& align() {
    while (used_ != 0) bit(0);
    return *this;
  }
  BitWriter& bytes(const std::string& data) {
    align();
    out_ += data;
    return *this;
  }
  // Fixed-code symbols.
  BitWriter& literal(unsigned char c) {
    return c < 144 ? code(0x30 + c, 8) : code(0x190 + (c - 144), 9);
  }
  BitWriter& length_symbol(unsigned sym) {
    return sym < 280 ? code(sym - 256, 7) : code(0xC0 + (sym - 280), 8);
  }
  BitWriter& distance_symbol(unsigned sym) { return code(sym, 5); }
  std::string done() {
    align();
    return out_;
  }

 private:
  void bit(unsigned b) {
    if (used_ == 0) out_ += '\0';
    out_.back() = static_cast<char>(out_.back() | (b << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string out_;
  unsigned used_ = 0;
};

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Decodes `data` fed in chunks whose sizes come from `rng` (1 to `max_chunk` bytes), into an
// output buffer of changing size as well.
Result<std::string> inflate(const std::string& data, std::size_t max_chunk, std::uint32_t seed = 1) {
  std::mt19937 rng(seed);
  Inflate64 inflater;
  std::string result;
  std::vector<std::uint8_t> out(std::max<std::size_t>(max_chunk, 1));
  std::size_t fed = 0;
  std::span<const std::uint8_t> pending;
  while (!inflater.finished()) {
    if (pending.empty() && fed < data.size()) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % max_chunk, data.size() - fed);
      pending = bytes_of(data).subspan(fed, n);
      fed += n;
    }
    const std::size_t room = 1 + rng() % out.size();
    CV_TRY_ASSIGN(DecodeStep step,
                  inflater.decode(pending, std::span(out).first(room), fed == data.size()));
    pending = pending.subspan(step.consumed);
    result.append(reinterpret_cast<const char*>(out.data()), step.produced);
  }
  return result;
}

TEST(Inflate64, LongLengthsAndFarDistances) {
  // Code 285 with 16 extra bits: the longest match, 65538 bytes.
  const std::string longest = BitWriter()
                                  .bits(1, 1).bits(1, 2)  // last block, fixed codes
                                  .literal('a')
                                  .length_symbol(285).bits(0xFFFF, 16)
                                  .distance_symbol(0)
                                  .length_symbol(256)
                                  .done();
  // Distance code 31 with all extra bits set reaches back exactly 65536 bytes, past a stored
  // block that fills the window.
  const std::string window = mixed_content(65535, 4);
  auto far = [&](bool with_literal) {
    BitWriter w;
    w.bits(0, 1).bits(0, 2).align().bits(65535, 16).bits(0, 16).bytes(window);
    w.bits(1, 1).bits(1, 2);
    if (with_literal) w.literal('Z');
    return w.length_symbol(257).distance_symbol(31).bits(0x3FFF, 14).length_symbol(256).done();
  };
  struct Case {
    const char* what;
    std::string data;
    std::string want;
  };
  const Case cases[] = {
      {"length 65538", longest, std::string(65539, 'a')},
      {"distance 65536", far(true), window + "Z" + window.substr(0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{100000}}) {
      auto got = inflate(c.data, chunk);
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_TRUE(*got == c.want) << "chunk " << chunk;
    }
  }
  // One byte short of the window: the same match reaches before the start of the output.
  auto too_far = inflate(far(false), 4096);
  ASSERT_FALSE(too_far.ok());
  EXPECT_EQ(too_far.error().text(), "corrupt Deflate64 data: invalid distance too far back");
}

// A dynamic block header whose code-length code gives symbol 18 a 1-bit code and symbols 1 and
// 2 2-bit codes, followed by `body`.
BitWriter dynamic_header(unsigned hlit, unsigned hdist) {
  BitWriter w;
  w.bits(1, 1).bits(2, 2).bits(hlit - 257, 5).bits(hdist - 1, 5).bits(18 - 4, 4);
  // Code-length code lengths in their listed order: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
  const unsigned lens[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  for (unsigned l : lens) w.bits(l, 3);
  return w;
}

TEST(Inflate64, CraftedStreamsFailCleanly) {
  struct Case {
    const char* what;
    std::string data;
    const char* error;
  };
  const Case cases[] = {
      {"block type 3", BitWriter().bits(1, 1).bits(3, 2).done(), "invalid block type"},
      {"stored lengths that disagree",
       BitWriter().bits(1, 1).bits(0, 2).align().bits(5, 16).bits(0, 16).done(),
       "invalid stored block lengths"},
      {"distance before any output",
       BitWriter().bits(1, 1).bits(1, 2).length_symbol(257).distance_symbol(0).done(),
       "invalid distance too far back"},
      {"literal/length code 286",
       BitWriter().bits(1, 1).bits(1, 2).length_symbol(286).done(), "invalid literal/length code"},
      {"over-subscribed code-length code",
       BitWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4)
           .bits(1, 3).bits(1, 3).bits(1, 3).bits(0, 3).done(),
       "invalid code lengths set (over-subscribed code set)"},
      {"incomplete code-length code",
       BitWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4)
           .bits(0, 3).bits(0, 3).bits(2, 3).bits(0, 3).done(),
       "invalid code lengths set (incomplete code set)"},
      {"repeat with nothing before it",
       BitWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4)
           .bits(1, 3).bits(0, 3).bits(1, 3).bits(0, 3).code(0, 1).bits(0, 2).done(),
       "invalid bit length repeat"},
      {"repeat past the last length",
       dynamic_header(257, 1).code(0, 1).bits(127, 7).code(0, 1).bits(127, 7).done(),
       "invalid bit length repeat"},
      {"no end-of-block code",
       dynamic_header(257, 1).code(0, 1).bits(127, 7).code(0, 1).bits(108, 7).code(2, 2).done(),
       "invalid code -- missing end-of-block"},
      {"incomplete literal/length code",
       // Symbols 255 and 256 get 2-bit codes: half the code space is left unused.
       dynamic_header(257, 1).code(0, 1).bits(127, 7).code(0, 1).bits(106, 7)
           .code(3, 2).code(3, 2).code(2, 2).done(),
       "invalid literal/lengths set (incomplete code set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{64}}) {
      auto got = inflate(c.data, chunk);
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), std::string("corrupt Deflate64 data: ") + c.error);
    }
  }
  // After an error the inflater refuses to go on.
  Inflate64 inflater;
  std::vector<std::uint8_t> out(16);
  const std::string bad = cases[0].data;
  ASSERT_FALSE(inflater.decode(bytes_of(bad), out, true).ok());
  EXPECT_FALSE(inflater.decode(bytes_of(bad), out, true).ok());
}

TEST(Inflate64, SingleDistanceCodeAndStoredBlocks) {
  // A block may give its only distance code a 1-bit code, leaving half the code space unused:
  // encoders write such sets, and they are accepted for distances (and literals) alone.
  BitWriter w = dynamic_header(257, 1);
  // Lengths: 120 zeros, then 'x' (120) = 1, then 135 zeros, then 256 = 1, then distance 0 = 1.
  w.code(0, 1).bits(109, 7)          // 120 zeros
      .code(2, 2)                    // length 1 for 'x'
      .code(0, 1).bits(124, 7)       // 135 zeros (121..255)
      .code(2, 2)                    // length 1 for end-of-block
      .code(2, 2);                   // length 1 for distance code 0
  // 'x' is code 0, end-of-block code 1 (canonical order by symbol).
  w.code(0, 1).code(1, 1);
  const std::string data = w.done();
  auto got = inflate(data, 3);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, "x");

  // Empty stored blocks and a stored block split over calls, with bytes after the stream.
  const std::string payload = mixed_content(70000, 9);
  const std::string stored = BitWriter()
                                 .bits(0, 1).bits(0, 2).align().bits(0, 16).bits(0xFFFF, 16)
                                 .bits(0, 1).bits(0, 2).align().bits(60000, 16).bits(~60000u & 0xFFFF, 16)
                                 .bytes(payload.substr(0, 60000))
                                 .bits(1, 1).bits(0, 2).align().bits(10000, 16).bits(~10000u & 0xFFFF, 16)
                                 .bytes(payload.substr(60000))
                                 .done();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{777}, std::size_t{1 << 20}}) {
    auto s = inflate(stored, chunk);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_TRUE(*s == payload);
  }
  Inflate64 inflater;
  std::vector<std::uint8_t> out(payload.size());
  const std::string tail = stored + "after";
  auto step = inflater.decode(bytes_of(tail), out, true);
  ASSERT_TRUE(step.ok()) << step.error().text();
  EXPECT_TRUE(step->finished);
  EXPECT_EQ(step->consumed, stored.size());

  // A reset inflater takes a new stream, even after a failure.
  inflater.reset();
  ASSERT_FALSE(inflater.decode(bytes_of(std::string("\x07")), out, true).ok());
  inflater.reset();
  step = inflater.decode(bytes_of(data), out, true);
  ASSERT_TRUE(step.ok()) << step.error().text();
  EXPECT_TRUE(step->finished);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), step->produced), "x");
}

// A few MB of mixed content compressed by 7-Zip's Deflate64 at its strongest, which uses long
// matches and the far distances, decoded in random chunk shapes and compared byte for byte.
TEST(Inflate64, LargeArchiveFromSevenZip) {
  testing::TempDir dir;
  const std::string plain = mixed_content(3 * 1024 * 1024, 21);
  testing::write_file(dir / "big.bin", plain);
  const std::string cmd = "cd " + testing::shell_quote(dir.path().string()) +
                          " && 7zz a -bd -bso0 -bsp0 -tzip -mm=Deflate64 -mx=9 -mmt=1 big.zip big.bin";
  ASSERT_EQ(testing::run_command(cmd), 0);
  const auto entries = testing::raw_zip_entries(testing::read_file(dir / "big.zip"));
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].method, kZipDeflate64);
  for (std::uint32_t seed : {1u, 2u}) {
    auto got = inflate(entries[0].data, seed == 1 ? 300 : 200000, seed);
    ASSERT_TRUE(got.ok()) << got.error().text();
    ASSERT_EQ(got->size(), plain.size());
    EXPECT_TRUE(*got == plain);
    EXPECT_EQ(crc32_update(0, *got), entries[0].crc32);
  }
  // Every truncation point near the start and a spread of others fail, never crash.
  const std::string& data = entries[0].data;
  for (std::size_t keep = 0; keep < data.size(); keep += keep < 64 ? 1 : data.size() / 37) {
    std::vector<std::uint8_t> out(1 << 16);
    Inflate64 inflater;
    auto step = inflater.decode(bytes_of(data).first(keep), out, true);
    while (step.ok() && !step->finished) step = inflater.decode({}, out, true);
    EXPECT_FALSE(step.ok()) << keep;
  }
}

}  // namespace
}  // namespace corvanel::codec
