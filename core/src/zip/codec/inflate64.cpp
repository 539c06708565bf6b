/*
 * Decodes a Deflate64 stream piece by piece as a resumable state machine. decode alternates
 * between handing gathered bytes to the caller and calling run, which calls the step for the
 * current state until one needs input, has gathered enough output or fails. The steps take bits
 * through refill, peek and drop, and write to buf_, which serves both as match history and as the
 * queue of bytes not yet handed over. A step that lacks bits returns before dropping the item it
 * was reading, so the next call can simply repeat it. A failure is sticky until reset.
 */
#include "zip/codec/inflate64.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "zip/codec/decoder_support.h"

namespace corvanel::codec {
namespace {

constexpr std::string_view kName = "Deflate64";

constexpr std::size_t kWindow = 65536;
constexpr std::size_t kMaxMatch = 65538;
// Decoded bytes waiting for the caller are handed over once this many have gathered.
constexpr std::size_t kFlushAt = 64 * 1024;
// Match copies may write up to 8 bytes past their end.
constexpr std::size_t kSlack = 16;
constexpr std::size_t kBufSize = 320 * 1024;
// Before a symbol is decoded its longest match must fit below this position.
constexpr std::size_t kSlideAt = kBufSize - kMaxMatch - kSlack;
// After a slide the window and the waiting bytes (under kFlushAt plus one match) sit below it.
static_assert(kSlideAt >= kWindow && kSlideAt >= kFlushAt + kMaxMatch);

// Indexed by symbol - 257. Symbol 266 has base 13 and one extra bit, so it means 13 or 14; the
// last entry, 3 plus 16 bits, reaches 65538.
constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The last code, 49153 plus 14 extra bits, reaches 65536, exactly the window size.
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,  4,
                                                     4, 5, 5,  6,  6,  7,  7,  8,  8,  9,  9,
                                                     10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header lists the code lengths of the code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// The byte at p ends up in the lowest 8 bits on either byte order, and memcpy allows an unaligned
// p.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

// Code lengths of the code-length code are 3-bit values, at most 7, so 7 primary bits decode it in
// one lookup.
Inflate64::Inflate64()
    : buf_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufSize)), clen_table_(7, 19), lit_table_(10, 288), dist_table_(8, 32) {}

// Old bytes in buf_ need no clearing: with total_out_ back at 0, the distance check in symbols
// keeps matches from reaching them.
void Inflate64::reset() {
  state_ = State::BlockHeader;
  last_block_ = false;
  in_pos_ = in_end_ = nullptr;
  bitbuf_ = 0;
  bitcount_ = 0;
  pos_ = flushed_ = 0;
  total_out_ = 0;
  stored_left_ = 0;
  match_length_ = 0;
  tables_fixed_ = false;
  failed_ = false;
  failure_.clear();
}

void Inflate64::refill() {
  // When 8 input bytes are available this leaves at least 56 bits; near the end of the input it
  // may leave fewer, so callers must check bitcount_.
  if (bitcount_ > 56) return;
  if (in_end_ - in_pos_ >= 8) {
    // The load may put bits above bitcount_ that are not counted yet. The next refill ORs the same
    // bits over them, which is harmless as long as the input position has not moved on its own.
    bitbuf_ |= load_le64(in_pos_) << bitcount_;
    // Only whole bytes that fit are counted: with 13 bits held, 50 >> 3 = 6 bytes are taken and
    // the count becomes 13 + 48 = 61, the same as 13 | 56.
    in_pos_ += (63 - bitcount_) >> 3;
    bitcount_ |= 56;
    return;
  }
  while (bitcount_ <= 56 && in_pos_ < in_end_) {
    bitbuf_ |= std::uint64_t{*in_pos_++} << bitcount_;
    bitcount_ += 8;
  }
}

// failure_ holds its own copy of the text, so a caller may pass a temporary string.
Inflate64::Run Inflate64::fail(std::string_view why) {
  failed_ = true;
  failure_ = why;
  return Run::Failed;
}

// Keeps the last 64 KiB and the bytes the caller has not had yet; moves them to the start.
void Inflate64::make_room() {
  if (pos_ <= kSlideAt) return;
  // With pos_ 270000 and flushed_ 260000, start is 204464, which leaves pos_ at 65536 and flushed_
  // at 55536.
  const std::size_t start = std::min(flushed_, pos_ - kWindow);
  std::memmove(buf_.get(), buf_.get() + start, pos_ - start);
  pos_ -= start;
  flushed_ -= start;
}

bool Inflate64::flush_room() const { return pos_ - flushed_ < kFlushAt; }

Inflate64::Run Inflate64::block_header() {
  refill();
  if (bitcount_ < 3) return Run::NeedInput;
  last_block_ = peek(1);
  const unsigned type = (bitbuf_ >> 1) & 3;
  drop(3);
  switch (type) {
    case 0:
      state_ = State::StoredHeader;
      return Run::Progress;
    case 1: {
      // Consecutive fixed blocks reuse the tables; table_sizes clears the flag because a dynamic
      // block overwrites them.
      if (!tables_fixed_) {
        std::array<std::uint8_t, 288> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        std::array<std::uint8_t, 32> dist{};
        dist.fill(5);
        std::string_view why;
        lit_table_.build(lit, false, why);
        dist_table_.build(dist, false, why);
        tables_fixed_ = true;
      }
      state_ = State::LiteralLength;
      return Run::Progress;
    }
    case 2:
      state_ = State::TableSizes;
      return Run::Progress;
    default:
      return fail("invalid block type");
  }
}

// Input enters the bit buffer in whole bytes, so bitcount_ % 8 is what remains of the byte being
// read. After a wait for input it is 0, so repeating the step drops nothing more.
Inflate64::Run Inflate64::stored_header() {
  // A stored block starts at the next byte boundary.
  drop(bitcount_ % 8);
  refill();
  if (bitcount_ < 32) return Run::NeedInput;
  const std::uint32_t len = peek(16);
  const std::uint32_t nlen = (bitbuf_ >> 16) & 0xFFFF;
  drop(32);
  if (len != (~nlen & 0xFFFF)) return fail("invalid stored block lengths");
  stored_left_ = len;
  state_ = State::StoredCopy;
  return Run::Progress;
}

Inflate64::Run Inflate64::stored_copy() {
  // A block of length 0 skips the loop and goes straight on to the next state.
  while (stored_left_ > 0) {
    if (!flush_room()) return Run::OutputFull;
    make_room();
    // Whole bytes still in the bit buffer come first, then the input itself.
    if (bitcount_ >= 8) {
      buf_[pos_++] = static_cast<std::uint8_t>(bitbuf_);
      drop(8);
      --stored_left_;
      ++total_out_;
      continue;
    }
    if (in_pos_ == in_end_) return Run::NeedInput;
    // The bit buffer is empty; clear what it read ahead, since the input moves on without it.
    bitbuf_ = 0;
    // None of the four limits is 0 here: the block and the input have bytes left, flush_room held,
    // and make_room left space for at least a longest match. So each pass makes progress.
    std::size_t n = std::min<std::size_t>({stored_left_, static_cast<std::size_t>(in_end_ - in_pos_),
                                           kFlushAt - (pos_ - flushed_), kBufSize - kSlack - pos_});
    std::memcpy(buf_.get() + pos_, in_pos_, n);
    in_pos_ += n;
    pos_ += n;
    total_out_ += n;
    stored_left_ -= static_cast<std::uint32_t>(n);
  }
  state_ = last_block_ ? State::Done : State::BlockHeader;
  return Run::Progress;
}

Inflate64::Run Inflate64::table_sizes() {
  refill();
  if (bitcount_ < 14) return Run::NeedInput;
  nlit_ = peek(5) + 257;
  ndist_ = ((bitbuf_ >> 5) & 31) + 1;
  nclen_ = ((bitbuf_ >> 10) & 15) + 4;
  drop(14);
  // The header may list fewer than 19 lengths; those it omits must count as unused.
  clen_lens_.fill(0);
  lens_have_ = 0;
  tables_fixed_ = false;
  state_ = State::CodeLengthLengths;
  return Run::Progress;
}

Inflate64::Run Inflate64::code_length_lengths() {
  while (lens_have_ < nclen_) {
    refill();
    if (bitcount_ < 3) return Run::NeedInput;
    clen_lens_[kCodeLengthOrder[lens_have_++]] = static_cast<std::uint8_t>(peek(3));
    drop(3);
  }
  std::string_view why;
  if (!clen_table_.build(clen_lens_, false, why)) {
    return fail("invalid code lengths set (" + std::string(why) + ")");
  }
  lens_have_ = 0;
  state_ = State::CodeLengths;
  return Run::Progress;
}

// Literal and distance lengths are read as one run into lens_, so a repeat may cross from the
// first set into the second. lens_have_ keeps the position between calls.
Inflate64::Run Inflate64::code_lengths() {
  const unsigned total = nlit_ + ndist_;
  while (lens_have_ < total) {
    refill();
    const HuffmanEntry e = clen_table_.lookup(bitbuf_);
    if (e.bits > bitcount_) return Run::NeedInput;
    if (e.kind != HuffmanEntry::kSymbol) return fail("invalid code lengths set");
    const unsigned sym = e.value;
    if (sym < 16) {
      drop(e.bits);
      lens_[lens_have_++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    const unsigned extra = sym == 16 ? 2 : sym == 17 ? 3 : 7;
    // Symbol and extra bits are taken together or not at all, so a resumed call decodes the symbol
    // again from its start.
    if (e.bits + extra > bitcount_) return Run::NeedInput;
    drop(e.bits);
    unsigned repeat;
    std::uint8_t value = 0;
    if (sym == 16) {
      if (lens_have_ == 0) return fail("invalid bit length repeat");
      value = lens_[lens_have_ - 1];
      repeat = 3 + peek(2);
    } else if (sym == 17) {
      repeat = 3 + peek(3);
    } else {
      repeat = 11 + peek(7);
    }
    drop(extra);
    // Checked before the fill, which keeps it inside lens_: total is at most 288 + 32 = 320, the
    // array's size.
    if (lens_have_ + repeat > total) return fail("invalid bit length repeat");
    std::fill_n(lens_.begin() + lens_have_, repeat, value);
    lens_have_ += repeat;
  }
  // nlit_ is at least 257, so index 256 always belongs to the literal set.
  if (lens_[256] == 0) return fail("invalid code -- missing end-of-block");
  std::string_view why;
  if (!lit_table_.build(std::span(lens_).first(nlit_), true, why)) {
    return fail("invalid literal/lengths set (" + std::string(why) + ")");
  }
  if (!dist_table_.build(std::span(lens_).subspan(nlit_, ndist_), true, why)) {
    return fail("invalid distances set (" + std::string(why) + ")");
  }
  state_ = State::LiteralLength;
  return Run::Progress;
}

// Literals and matches until the block ends, the input runs out or enough output has gathered.
Inflate64::Run Inflate64::symbols() {
  std::uint8_t* const buf = buf_.get();
  while (true) {
    // A call can resume in the Distance state. The room for its match was made before the length
    // was read, and pos_ has not moved since.
    if (state_ == State::LiteralLength) {
      if (!flush_room()) return Run::OutputFull;
      make_room();
      refill();
      const HuffmanEntry e = lit_table_.lookup(bitbuf_);
      // This test must come before the one on kind: with too few bits the lookup index includes
      // bits that have not arrived, so an invalid entry proves nothing yet.
      if (e.bits > bitcount_) return Run::NeedInput;
      if (e.kind != HuffmanEntry::kSymbol) return fail("invalid literal/length code");
      const unsigned sym = e.value;
      if (sym < 256) {
        drop(e.bits);
        buf[pos_++] = static_cast<std::uint8_t>(sym);
        ++total_out_;
        continue;
      }
      if (sym == 256) {
        drop(e.bits);
        state_ = last_block_ ? State::Done : State::BlockHeader;
        return Run::Progress;
      }
      // The fixed code also assigns codes to symbols 286 and 287, which have no entry in the
      // length tables.
      if (sym > 285) return fail("invalid literal/length code");
      const unsigned extra = kLengthExtra[sym - 257];
      if (e.bits + extra > bitcount_) return Run::NeedInput;
      drop(e.bits);
      match_length_ = kLengthBase[sym - 257] + peek(extra);
      drop(extra);
      state_ = State::Distance;
    }
    // The distance of the match whose length was just read.
    refill();
    // The refill above is needed because a length can take 15 + 16 bits and a distance 15 + 14,
    // together 60, more than the 56 one refill provides.
    const HuffmanEntry e = dist_table_.lookup(bitbuf_);
    if (e.bits > bitcount_) return Run::NeedInput;
    if (e.kind != HuffmanEntry::kSymbol) return fail("invalid distance code");
    const unsigned extra = kDistExtra[e.value];
    if (e.bits + extra > bitcount_) return Run::NeedInput;
    drop(e.bits);
    const std::uint32_t dist = kDistBase[e.value] + peek(extra);
    drop(extra);
    // Slides never lower total_out_, and make_room keeps the last 64 KiB, so a distance that
    // passes here points at bytes still in buf_.
    if (dist > total_out_) return fail("invalid distance too far back");
    const std::size_t len = match_length_;
    std::uint8_t* dst = buf + pos_;
    const std::uint8_t* src = dst - dist;
    if (dist >= len) {
      std::memcpy(dst, src, len);
    } else if (dist >= 8) {
      // Overlapping, but each 8-byte piece reads bytes already written.
      for (std::size_t i = 0; i < len; i += 8) std::memcpy(dst + i, src + i, 8);
    } else {
      // The source may be less than 8 bytes back, so each byte must be written before it is read
      // again: distance 3 and length 7 turn abc into a further abcabca.
      for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
    }
    pos_ += len;
    total_out_ += len;
    state_ = State::LiteralLength;
  }
}

Inflate64::Run Inflate64::run() {
  while (true) {
    Run r;
    switch (state_) {
      case State::BlockHeader: r = block_header(); break;
      case State::StoredHeader: r = stored_header(); break;
      case State::StoredCopy: r = stored_copy(); break;
      case State::TableSizes: r = table_sizes(); break;
      case State::CodeLengthLengths: r = code_length_lengths(); break;
      case State::CodeLengths: r = code_lengths(); break;
      case State::LiteralLength:
      case State::Distance: r = symbols(); break;
      case State::Done: return Run::Progress;
    }
    if (r != Run::Progress) return r;
  }
}

Result<DecodeStep> Inflate64::decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                     bool in_is_last) {
  // After any failure, further calls get this error until reset.
  if (failed_) return decoder_spent(kName);
  in_pos_ = in.data();
  in_end_ = in.data() + in.size();
  std::size_t produced = 0;
  bool need_input = false;
  while (true) {
    // Hand over what is waiting, then decode more while the caller has room.
    const std::size_t n = std::min(pos_ - flushed_, out.size() - produced);
    if (n > 0) {
      std::memcpy(out.data() + produced, buf_.get() + flushed_, n);
      flushed_ += n;
      produced += n;
    }
    // Past this line the waiting bytes have all been handed over, since otherwise the output would
    // be full. When run stops for input, one more pass delivers what it decoded before the loop
    // ends.
    if (produced == out.size() || state_ == State::Done || need_input) break;
    const Run r = run();
    if (r == Run::Failed) return corrupt_data(kName, failure_);
    need_input = r == Run::NeedInput;
  }
  // Whole bytes left in the bit buffer at the end of the stream belong to whatever follows it;
  // give back those taken in this call.
  if (state_ == State::Done) {
    // With 45 bits left, 5 bytes go back and 5 bits stay. Bytes taken in earlier calls were
    // already reported as consumed, hence the limit.
    const std::size_t give_back =
        std::min<std::size_t>(bitcount_ / 8, static_cast<std::size_t>(in_pos_ - in.data()));
    in_pos_ -= give_back;
    bitcount_ -= static_cast<unsigned>(give_back * 8);
  }
  // Clears bits loaded beyond bitcount_, which would otherwise be ORed into whatever the next call
  // supplies. A full 64 bits is handled apart because shifting by 64 is undefined.
  bitbuf_ &= bitcount_ >= 64 ? ~0ull : (1ull << bitcount_) - 1;
  DecodeStep step{static_cast<std::size_t>(in_pos_ - in.data()), produced, finished()};
  // Running out of input is an error only if the decoder asked for more; a call that stopped on
  // full output can continue later.
  if (need_input && in_is_last && !finished()) {
    failed_ = true;
    return truncated_data(kName);
  }
  // The pointers refer to the caller's span, which need not outlive this call.
  in_pos_ = in_end_ = nullptr;
  return step;
}

}  // namespace corvanel::codec
