// Method 14: LZMA. The entry starts with a small header of its own (2 bytes of encoder version,
// 2 bytes giving the size of the properties, then the 5 property bytes) before the raw LZMA data.
// The stream ends either with an end marker (flag bit 1) or after the declared uncompressed size.
// liblzma's decoder for the classic ".lzma" layout does both, so the entry header is rewritten
// into that layout: the 5 property bytes, then the uncompressed size or "unknown".
#include <array>
#include <cstring>

#include "zip/codec/decoder_support.h"
#include "zip/codec/liblzma_step.h"

namespace corvanel::codec {
namespace {

constexpr std::string_view kName = "LZMA";
constexpr std::size_t kEntryHeaderSize = 4 + 5;

class LzmaDecoder final : public EntryDecoder {
 public:
  explicit LzmaDecoder(std::uint64_t size_or_unknown) : size_(size_or_unknown) {}

  Status init() {
    const lzma_ret rc = lzma_alone_decoder(stream_.get(), kLzmaMemoryLimit);
    if (rc != LZMA_OK) return stream_.setup_error(rc);
    return ok_status();
  }

  Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool in_is_last) override {
    if (failed_) return decoder_spent(kName);
    std::size_t taken = 0;
    if (header_have_ < kEntryHeaderSize) {
      taken = std::min(in.size(), kEntryHeaderSize - header_have_);
      if (taken > 0) std::memcpy(header_.data() + header_have_, in.data(), taken);
      header_have_ += taken;
      in = in.subspan(taken);
      if (header_have_ < kEntryHeaderSize) {
        if (in_is_last) {
          failed_ = true;
          return truncated_data(kName);
        }
        return DecodeStep{taken, 0, false};
      }
      CV_TRY_STATUS(start_stream());
    }
    auto step = stream_.step(in, out, in_is_last);
    if (!step.ok()) {
      failed_ = true;
      return step;
    }
    step->consumed += taken;
    return step;
  }

  bool finished() const override { return stream_.finished(); }

 private:
  Status start_stream() {
    const unsigned props_size = header_[2] | (header_[3] << 8);
    if (props_size != 5) {
      failed_ = true;
      return corrupt_data(kName, "the properties take " + std::to_string(props_size) +
                                     " bytes instead of 5");
    }
    std::array<std::uint8_t, 13> alone{};
    std::memcpy(alone.data(), header_.data() + 4, 5);
    for (int i = 0; i < 8; ++i) alone[5 + i] = static_cast<std::uint8_t>(size_ >> (8 * i));
    std::uint8_t none = 0;
    auto step = stream_.step(alone, std::span<std::uint8_t>(&none, 1), false);
    if (!step.ok()) {
      failed_ = true;
      return std::move(step).error();
    }
    return ok_status();
  }

  LiblzmaStream stream_{kName};
  std::uint64_t size_;
  std::array<std::uint8_t, kEntryHeaderSize> header_{};
  std::size_t header_have_ = 0;
  bool failed_ = false;
};

}  // namespace

Result<std::unique_ptr<EntryDecoder>> make_lzma_decoder(const EntryDecoderParams& params) {
  std::uint64_t size = UINT64_MAX;  // "unknown": the stream must end with its marker
  if (!(params.flags & kZipFlagLzmaEndMarker)) {
    if (!params.uncompressed_size) {
      return Error("an LZMA entry without an end marker needs its uncompressed size");
    }
    size = *params.uncompressed_size;
    if (size == UINT64_MAX) return corrupt_data(kName, "the uncompressed size is out of range");
  }
  auto decoder = std::make_unique<LzmaDecoder>(size);
  CV_TRY_STATUS(decoder->init());
  return std::unique_ptr<EntryDecoder>(std::move(decoder));
}

}  // namespace corvanel::codec
