// Method 93: Zstandard, through libzstd's streaming decoder. An entry may hold several frames one
// after another (as the zstd tool's own files may); they decode as one stream.
#include <zstd.h>

#include "zip/codec/decoder_support.h"

namespace corvanel::codec {
namespace {

constexpr std::string_view kName = "Zstandard";

// Frames asking for a larger window than 2^27 bytes (128 MiB, libzstd's own default) are
// refused, so a crafted header cannot take gigabytes.
constexpr int kWindowLogMax = 27;

class ZstdDecoder final : public EntryDecoder {
 public:
  ZstdDecoder() = default;
  ~ZstdDecoder() override { ZSTD_freeDStream(ds_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  Status init() {
    ds_ = ZSTD_createDStream();
    if (!ds_) return Error("could not start the Zstandard decoder: out of memory");
    ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax, kWindowLogMax);
    return ok_status();
  }

  Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool in_is_last) override {
    if (failed_) return decoder_spent(kName);
    if (finished_) return DecodeStep{0, 0, true};
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    DecodeStep step;
    while (true) {
      const std::size_t rc = ZSTD_decompressStream(ds_, &output, &input);
      if (ZSTD_isError(rc)) {
        failed_ = true;
        return corrupt_data(kName, ZSTD_getErrorName(rc));
      }
      // rc == 0: a frame is complete and all of it has been written out.
      at_frame_end_ = rc == 0;
      if (!(at_frame_end_ && input.pos < input.size && output.pos < output.size)) break;
    }
    step.consumed = input.pos;
    step.produced = output.pos;
    if (in_is_last && input.pos == input.size) {
      if (at_frame_end_) {
        finished_ = true;
        step.finished = true;
      } else if (output.pos < output.size) {
        failed_ = true;
        return truncated_data(kName);
      }
    }
    return step;
  }

  bool finished() const override { return finished_; }

 private:
  ZSTD_DStream* ds_ = nullptr;
  bool at_frame_end_ = false;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace

Result<std::unique_ptr<EntryDecoder>> make_zstd_decoder() {
  auto decoder = std::make_unique<ZstdDecoder>();
  CV_TRY_STATUS(decoder->init());
  return std::unique_ptr<EntryDecoder>(std::move(decoder));
}

}  // namespace corvanel::codec
