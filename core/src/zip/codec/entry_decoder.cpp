/*
 * Chooses a decoder by ZIP method number, words the errors the codecs share, and decodes entries
 * held whole in memory. make_entry_decoder passes a supported method to its codec's factory;
 * decode_entry_buffer then drives the decoder until its stream ends or an error comes back.
 * Deflate first tries a one-shot path there. The name table is for messages alone and also names
 * methods that cannot be decoded.
 */
#include "zip/codec/entry_decoder.h"

#include <array>
#include <string>

#include "zip/codec/decoder_support.h"

namespace corvanel {

namespace codec {

Error corrupt_data(std::string_view codec, std::string_view detail) {
  return Error("corrupt " + std::string(codec) + " data: " + std::string(detail));
}

Error truncated_data(std::string_view codec) {
  return Error(std::string(codec) +
               " data is truncated: the compressed data ends before the end of the stream");
}

Error larger_than_declared(std::uint64_t declared) {
  return Error("the data decompresses to more than its declared size of " +
               std::to_string(declared) + " bytes");
}

Error decoder_spent(std::string_view codec) {
  return Error("the " + std::string(codec) + " decoder cannot go on after an error");
}

}  // namespace codec

namespace {

struct MethodName {
  std::uint16_t method;
  const char* name;
};

// The names of the methods the ZIP format lists, so an error can say what an entry needs.
constexpr std::array<MethodName, 22> kMethodNames{{
    {0, "Stored"},      {1, "Shrink"},     {2, "Reduce 1"},    {3, "Reduce 2"},
    {4, "Reduce 3"},    {5, "Reduce 4"},   {6, "Implode"},     {8, "Deflate"},
    {9, "Deflate64"},   {10, "PKWARE DCL Implode"},            {12, "bzip2"},
    {14, "LZMA"},       {16, "IBM z/OS CMPSC"},                {18, "IBM TERSE"},
    {19, "IBM LZ77"},   {93, "Zstandard"}, {94, "MP3"},        {95, "XZ"},
    {96, "JPEG"},       {97, "WavPack"},   {98, "PPMd"},       {99, "AES encryption"},
}};

// Returns null for a number outside the table, such as 77, so callers fall back to the bare
// number.
const char* known_name(std::uint16_t method) {
  for (const auto& m : kMethodNames) {
    if (m.method == method) return m.name;
  }
  return nullptr;
}

}  // namespace

std::string zip_method_name(std::uint16_t method) {
  if (const char* name = known_name(method)) return name;
  return "method " + std::to_string(method);
}

// These cases must match the switch in make_entry_decoder, or the answer given here would differ
// from what the factory does.
bool zip_method_supported(std::uint16_t method) {
  switch (method) {
    case kZipStored:
    case kZipDeflate:
    case kZipDeflate64:
    case kZipBzip2:
    case kZipLzma:
    case kZipZstandard:
    case kZipXz:
      return true;
    default:
      return false;
  }
}

Result<std::unique_ptr<EntryDecoder>> make_entry_decoder(const EntryDecoderParams& params) {
  switch (params.method) {
    case kZipStored:
      return codec::make_stored_decoder();
    case kZipDeflate:
      return codec::make_deflate_decoder();
    case kZipDeflate64:
      return codec::make_deflate64_decoder();
    case kZipBzip2:
      return codec::make_bzip2_decoder();
    case kZipLzma:
      return codec::make_lzma_decoder(params);
    case kZipZstandard:
      return codec::make_zstd_decoder();
    case kZipXz:
      return codec::make_xz_decoder();
    default:
      break;
  }
  std::string text = "unsupported compression method " + std::to_string(params.method);
  if (const char* name = known_name(params.method)) text += std::string(" (") + name + ")";
  return Error(std::move(text));
}

Result<std::size_t> decode_entry_buffer(const EntryDecoderParams& params,
                                        std::span<const std::uint8_t> in,
                                        std::span<std::uint8_t> out) {
  if (params.method == kZipDeflate) {
    if (auto made = codec::inflate_buffer_fast(in, out)) return *made;
    // libdeflate refused the data: the streaming decoder says precisely why.
  }
  CV_TRY_ASSIGN(std::unique_ptr<EntryDecoder> decoder, make_entry_decoder(params));
  std::size_t written = 0;
  while (!decoder->finished()) {
    std::uint8_t extra = 0;
    // decode() needs a non-empty output, so once `out` is full a one-byte probe stands in for it.
    // The decoder can then still reach its end of stream, and a byte landing in the probe proves
    // the data too large: with room for 4 bytes, the fifth ends up in `extra`. An empty `out`
    // starts with the probe at once.
    const bool full = written == out.size();
    std::span<std::uint8_t> room = full ? std::span<std::uint8_t>(&extra, 1) : out.subspan(written);
    CV_TRY_ASSIGN(DecodeStep step, decoder->decode(in, room, true));
    if (full && step.produced > 0) return codec::larger_than_declared(out.size());
    in = in.subspan(step.consumed);
    written += step.produced;
    // All the input is on offer from the first call, so a step without progress would repeat
    // forever.
    if (step.consumed == 0 && step.produced == 0 && !step.finished) {
      return codec::truncated_data(zip_method_name(params.method));
    }
  }
  return written;
}

}  // namespace corvanel
