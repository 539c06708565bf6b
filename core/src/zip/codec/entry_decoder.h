// Streaming decoders for the compressed data of ZIP entries, one per compression method.
//
// A decoder is fed an entry's compressed bytes in chunks of any size and writes the decompressed
// bytes into buffers the caller owns, so memory stays bounded whatever the entry's size. Corrupt or
// truncated data is reported as an Error; nothing here throws.
//
// The usual loop:
//
//   CV_TRY_ASSIGN(auto decoder, make_entry_decoder({.method = m, .flags = f, .uncompressed_size = n}));
//   while (!decoder->finished()) {
//     if (pending.empty() && more_compressed_data) pending = read_next_chunk();
//     bool last = !more_compressed_data;                 // `pending` reaches the entry's end
//     CV_TRY_ASSIGN(DecodeStep step, decoder->decode(pending, out_buffer, last));
//     pending = pending.subspan(step.consumed);
//     write(out_buffer.first(step.produced));
//   }
//   // Any compressed bytes left in `pending` (or unread) lie after the end of the stream.
//
// Checking the CRC-32 and the declared uncompressed size is the caller's work (the container
// knows both); the decoders only turn compressed bytes into plain ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "util/error.h"

namespace corvanel {

// The ZIP compression method numbers the reader understands.
inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflate = 8;
inline constexpr std::uint16_t kZipDeflate64 = 9;
inline constexpr std::uint16_t kZipBzip2 = 12;
inline constexpr std::uint16_t kZipLzma = 14;
inline constexpr std::uint16_t kZipZstandard = 93;
inline constexpr std::uint16_t kZipXz = 95;

// General-purpose flag bit 1 on an LZMA entry: its stream ends with an end-of-stream marker.
inline constexpr std::uint16_t kZipFlagLzmaEndMarker = 0x0002;

// What a decoder needs to know about its entry.
struct EntryDecoderParams {
  std::uint16_t method = kZipStored;
  // The entry's general-purpose bit flag (only LZMA looks at it).
  std::uint16_t flags = 0;
  // The declared uncompressed size. An LZMA stream without an end marker ends after exactly this
  // many bytes, so it is required there; the other methods ignore it.
  std::optional<std::uint64_t> uncompressed_size;
};

// What one call of EntryDecoder::decode did.
struct DecodeStep {
  std::size_t consumed = 0;  // bytes of `in` used (the rest must be passed again)
  std::size_t produced = 0;  // bytes written at the start of `out`
  bool finished = false;     // the stream has ended; later calls produce nothing
};

class EntryDecoder {
 public:
  virtual ~EntryDecoder() = default;

  // Decodes from `in` into `out` (which must not be empty) as far as either allows. `in_is_last`
  // says that `in` holds the last of the entry's compressed bytes; a stream that has not ended
  // once all of it is consumed and `out` still has room fails with a "... data is truncated"
  // error. A call that consumes nothing and produces nothing asks for more input.
  // After an error the decoder is spent: further calls fail again.
  virtual Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                    bool in_is_last) = 0;

  // The stream has ended: every byte of the entry has been produced.
  virtual bool finished() const = 0;
};

// A decoder for the entry's method. An unknown or unsupported method fails with
// "unsupported compression method {number}" (with the method's name when it has a known one,
// e.g. "unsupported compression method 6 (Implode)").
Result<std::unique_ptr<EntryDecoder>> make_entry_decoder(const EntryDecoderParams& params);

// The method's usual name ("Deflate", "Zstandard", ...), or "method {number}" when unknown.
std::string zip_method_name(std::uint16_t method);

// The method can be decoded by make_entry_decoder.
bool zip_method_supported(std::uint16_t method);

// Decodes a whole entry held in memory into `out`, sized to the entry's declared uncompressed size,
// and returns the number of bytes written. Data that decompresses to more than `out` holds fails
// with "the data decompresses to more than its declared size of {} bytes"; data whose stream does
// not end within `in` fails as truncated. Faster than the streaming form for Deflate.
Result<std::size_t> decode_entry_buffer(const EntryDecoderParams& params,
                                        std::span<const std::uint8_t> in,
                                        std::span<std::uint8_t> out);

}  // namespace corvanel
