// Method 8: raw Deflate, streamed through zlib; whole buffers go through libdeflate, which is
// faster when the entry fits in memory.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "zip/codec/decoder_support.h"

namespace corvanel::codec {
namespace {

constexpr std::string_view kName = "Deflate";

class DeflateDecoder final : public EntryDecoder {
 public:
  DeflateDecoder() = default;
  ~DeflateDecoder() override {
    if (initialised_) inflateEnd(&z_);
  }
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  Status init() {
    // Negative window bits: a raw stream without the zlib header and trailer.
    int rc = inflateInit2(&z_, -MAX_WBITS);
    if (rc != Z_OK) return Error("could not start the Deflate decoder: zlib error " + std::to_string(rc));
    initialised_ = true;
    return ok_status();
  }

  Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool in_is_last) override {
    if (failed_) return decoder_spent(kName);
    if (finished_) return DecodeStep{0, 0, true};
    // zlib counts in unsigned int: offer at most that much per call.
    const std::size_t in_n = std::min<std::size_t>(in.size(), UINT_MAX);
    const std::size_t out_n = std::min<std::size_t>(out.size(), UINT_MAX);
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in_n);
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out_n);
    const int rc = inflate(&z_, Z_NO_FLUSH);
    DecodeStep step{in_n - z_.avail_in, out_n - z_.avail_out, false};
    switch (rc) {
      case Z_STREAM_END:
        finished_ = true;
        step.finished = true;
        return step;
      case Z_OK:
      case Z_BUF_ERROR:  // no progress was possible: more input (or output room) is needed
        break;
      case Z_DATA_ERROR:
        failed_ = true;
        return corrupt_data(kName, z_.msg ? z_.msg : "invalid data");
      case Z_MEM_ERROR:
        failed_ = true;
        return Error("could not decode Deflate data: out of memory");
      default:
        failed_ = true;
        return corrupt_data(kName, "zlib error " + std::to_string(rc));
    }
    if (in_is_last && step.consumed == in.size() && z_.avail_out > 0) {
      failed_ = true;
      return truncated_data(kName);
    }
    return step;
  }

  bool finished() const override { return finished_; }

 private:
  z_stream z_{};
  bool initialised_ = false;
  bool finished_ = false;
  bool failed_ = false;
};

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

Result<std::unique_ptr<EntryDecoder>> make_deflate_decoder() {
  auto decoder = std::make_unique<DeflateDecoder>();
  CV_TRY_STATUS(decoder->init());
  return std::unique_ptr<EntryDecoder>(std::move(decoder));
}

std::optional<std::size_t> inflate_buffer_fast(std::span<const std::uint8_t> in,
                                               std::span<std::uint8_t> out) {
  // One decompressor per thread: entries are decoded on many threads at once.
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return std::nullopt;
  std::size_t in_used = 0;
  std::size_t out_made = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress_ex(
      decompressor.get(), in.data(), in.size(), out.data(), out.size(), &in_used, &out_made);
  if (rc != LIBDEFLATE_SUCCESS) return std::nullopt;
  return out_made;
}

}  // namespace corvanel::codec
