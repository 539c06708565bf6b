// A streaming inflater for Deflate64: Deflate with a 64 KiB window, length code 285 carrying 16
// extra bits (lengths 3 to 65538) and distance codes 30 and 31 (distances up to 65536).
//
// Memory is fixed (about 0.4 MiB) whatever the stream. Every code set is checked before use and
// every distance against the output so far, so crafted input fails cleanly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "zip/codec/entry_decoder.h"
#include "zip/codec/huffman_table.h"

namespace corvanel::codec {

class Inflate64 {
 public:
  Inflate64();

  // As EntryDecoder::decode.
  Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool in_is_last);
  bool finished() const { return state_ == State::Done && flushed_ == pos_; }

  // Starts over on a new stream, keeping the buffers.
  void reset();

 private:
  enum class State {
    BlockHeader,
    StoredHeader,
    StoredCopy,
    TableSizes,
    CodeLengthLengths,
    CodeLengths,
    LiteralLength,
    Distance,
    Done,
  };
  enum class Run { Progress, NeedInput, OutputFull, Failed };

  Run run();
  Run block_header();
  Run stored_header();
  Run stored_copy();
  Run table_sizes();
  Run code_length_lengths();
  Run code_lengths();
  Run symbols();

  void refill();
  void drop(unsigned n) {
    bitbuf_ >>= n;
    bitcount_ -= n;
  }
  std::uint32_t peek(unsigned n) const { return static_cast<std::uint32_t>(bitbuf_ & ((1ull << n) - 1)); }
  void make_room();
  bool flush_room() const;
  Run fail(std::string_view why);

  State state_ = State::BlockHeader;
  bool last_block_ = false;

  // Input of the current call, and the bits taken from it (least significant first).
  const std::uint8_t* in_pos_ = nullptr;
  const std::uint8_t* in_end_ = nullptr;
  std::uint64_t bitbuf_ = 0;
  unsigned bitcount_ = 0;

  // Output: the last 64 KiB of history and the bytes not yet handed to the caller.
  std::unique_ptr<std::uint8_t[]> buf_;  // not cleared: only written bytes are ever read
  std::size_t pos_ = 0;      // where the next byte goes
  std::size_t flushed_ = 0;  // bytes before this have reached the caller
  std::uint64_t total_out_ = 0;

  std::uint32_t stored_left_ = 0;
  unsigned match_length_ = 0;

  // The dynamic block header being read.
  unsigned nlit_ = 0, ndist_ = 0, nclen_ = 0, lens_have_ = 0;
  std::array<std::uint8_t, 19> clen_lens_{};
  std::array<std::uint8_t, 288 + 32> lens_{};
  HuffmanTable clen_table_;
  HuffmanTable lit_table_;
  HuffmanTable dist_table_;
  bool tables_fixed_ = false;

  bool failed_ = false;
  std::string failure_;
};

}  // namespace corvanel::codec
