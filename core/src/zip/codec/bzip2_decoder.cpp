// Method 12: bzip2, through libbz2.
#include <bzlib.h>

#include <algorithm>
#include <climits>

#include "zip/codec/decoder_support.h"

namespace corvanel::codec {
namespace {

constexpr std::string_view kName = "bzip2";

class Bzip2Decoder final : public EntryDecoder {
 public:
  Bzip2Decoder() = default;
  ~Bzip2Decoder() override {
    // init() may have failed before libbz2 set anything up, and then there is no state to release.
    if (initialised_) BZ2_bzDecompressEnd(&bz_);
  }
  // A copy would point at the same libbz2 state, and both destructors would release it.
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  Status init() {
    const int rc = BZ2_bzDecompressInit(&bz_, 0, 0);
    if (rc != BZ_OK) {
      return Error("could not start the bzip2 decoder: libbz2 error " + std::to_string(rc));
    }
    initialised_ = true;
    return ok_status();
  }

  Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool in_is_last) override {
    if (failed_) return decoder_spent(kName);
    if (finished_) return DecodeStep{0, 0, true};
    // libbz2 counts in unsigned int, so a larger span is offered only in part; `consumed` tells
    // the caller where to resume.
    const std::size_t in_n = std::min<std::size_t>(in.size(), UINT_MAX);
    const std::size_t out_n = std::min<std::size_t>(out.size(), UINT_MAX);
    bz_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
    bz_.avail_in = static_cast<unsigned>(in_n);
    bz_.next_out = reinterpret_cast<char*>(out.data());
    bz_.avail_out = static_cast<unsigned>(out_n);
    const int rc = BZ2_bzDecompress(&bz_);
    // libbz2 counts both fields down: 100 bytes offered with 30 left over means 70 consumed.
    DecodeStep step{in_n - bz_.avail_in, out_n - bz_.avail_out, false};
    switch (rc) {
      case BZ_STREAM_END:
        finished_ = true;
        step.finished = true;
        return step;
      case BZ_OK:
        break;
      case BZ_DATA_ERROR_MAGIC:
        failed_ = true;
        return corrupt_data(kName, "not a bzip2 stream");
      case BZ_DATA_ERROR:
        failed_ = true;
        return corrupt_data(kName, "invalid compressed data");
      case BZ_MEM_ERROR:
        failed_ = true;
        return Error("could not decode bzip2 data: out of memory");
      default:
        failed_ = true;
        return corrupt_data(kName, "libbz2 error " + std::to_string(rc));
    }
    // With all input used and output room to spare, libbz2 has nothing left to write and waits for
    // bytes that will not come. A full output buffer proves nothing, as decoded bytes may still be
    // held inside. Comparing with in.size(), not in_n, keeps a capped call from passing for the
    // end.
    if (in_is_last && step.consumed == in.size() && bz_.avail_out > 0) {
      failed_ = true;
      return truncated_data(kName);
    }
    return step;
  }

  bool finished() const override { return finished_; }

 private:
  bz_stream bz_{};
  bool initialised_ = false;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace

Result<std::unique_ptr<EntryDecoder>> make_bzip2_decoder() {
  auto decoder = std::make_unique<Bzip2Decoder>();
  // Setup runs outside the constructor so that its failure can be returned as an Error.
  CV_TRY_STATUS(decoder->init());
  return std::unique_ptr<EntryDecoder>(std::move(decoder));
}

}  // namespace corvanel::codec
