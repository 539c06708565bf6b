// Method 9: Deflate64, through our own inflater (no packaged library decodes it).
#include "zip/codec/decoder_support.h"
#include "zip/codec/inflate64.h"

namespace corvanel::codec {
namespace {

class Deflate64Decoder final : public EntryDecoder {
 public:
  Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool in_is_last) override {
    return inflater_.decode(in, out, in_is_last);
  }
  bool finished() const override { return inflater_.finished(); }

 private:
  Inflate64 inflater_;
};

}  // namespace

Result<std::unique_ptr<EntryDecoder>> make_deflate64_decoder() {
  return std::unique_ptr<EntryDecoder>(std::make_unique<Deflate64Decoder>());
}

}  // namespace corvanel::codec
