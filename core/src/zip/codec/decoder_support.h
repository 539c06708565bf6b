// Shared pieces of the entry decoders: their error texts and their constructors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "util/error.h"
#include "zip/codec/entry_decoder.h"

namespace corvanel::codec {

// "corrupt {codec} data: {detail}"
Error corrupt_data(std::string_view codec, std::string_view detail);
// "{codec} data is truncated: the compressed data ends before the end of the stream"
Error truncated_data(std::string_view codec);
// "the data decompresses to more than its declared size of {} bytes"
Error larger_than_declared(std::uint64_t declared);
// The error a spent decoder gives when it is called again after failing.
Error decoder_spent(std::string_view codec);

std::unique_ptr<EntryDecoder> make_stored_decoder();
Result<std::unique_ptr<EntryDecoder>> make_deflate_decoder();
Result<std::unique_ptr<EntryDecoder>> make_deflate64_decoder();
Result<std::unique_ptr<EntryDecoder>> make_bzip2_decoder();
Result<std::unique_ptr<EntryDecoder>> make_lzma_decoder(const EntryDecoderParams& params);
Result<std::unique_ptr<EntryDecoder>> make_zstd_decoder();
Result<std::unique_ptr<EntryDecoder>> make_xz_decoder();

// Whole-buffer Deflate through libdeflate; nullopt when it could not decode the data, so the
// caller can take the streaming path for a precise error.
std::optional<std::size_t> inflate_buffer_fast(std::span<const std::uint8_t> in,
                                               std::span<std::uint8_t> out);

}  // namespace corvanel::codec
