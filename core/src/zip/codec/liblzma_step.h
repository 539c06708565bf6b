// One step of a liblzma decoder, shared by the XZ and LZMA entry decoders.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "zip/codec/entry_decoder.h"

namespace corvanel::codec {

// The most memory one liblzma decoder may take (its dictionary, mostly). Worlds are decoded on
// every core at once, so a crafted header cannot ask for gigabytes.
inline constexpr std::uint64_t kLzmaMemoryLimit = 512ull << 20;

// Owns an lzma_stream set up by the caller and runs it over the caller's buffers.
class LiblzmaStream {
 public:
  explicit LiblzmaStream(std::string_view codec) : codec_(codec) {}
  ~LiblzmaStream() { lzma_end(&stream_); }
  LiblzmaStream(const LiblzmaStream&) = delete;
  LiblzmaStream& operator=(const LiblzmaStream&) = delete;

  lzma_stream* get() { return &stream_; }
  // The error for a failed setup call.
  Error setup_error(lzma_ret rc) const;

  // Decodes as EntryDecoder::decode does.
  Result<DecodeStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                          bool in_is_last);
  bool finished() const { return finished_; }

 private:
  Error failure(lzma_ret rc) const;

  std::string_view codec_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace corvanel::codec
