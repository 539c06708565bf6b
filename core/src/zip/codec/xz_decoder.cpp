// Method 95: an XZ stream, through liblzma's stream decoder.
#include "zip/codec/decoder_support.h"
#include "zip/codec/liblzma_step.h"

namespace corvanel::codec {
namespace {

// Keeps no state flags of its own: LiblzmaStream remembers the end and failures.
class XzDecoder final : public EntryDecoder {
 public:
  Status init() {
    // Without the concatenation flag, decoding ends with the first XZ stream, and bytes after it
    // stay unconsumed.
    const lzma_ret rc = lzma_stream_decoder(stream_.get(), kLzmaMemoryLimit, 0);
    if (rc != LZMA_OK) return stream_.setup_error(rc);
    return ok_status();
  }
  Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool in_is_last) override {
    return stream_.step(in, out, in_is_last);
  }
  bool finished() const override { return stream_.finished(); }

 private:
  LiblzmaStream stream_{"XZ"};
};

}  // namespace

// The decoder is handed out only once init has succeeded; on failure its destructor releases the
// lzma_stream.
Result<std::unique_ptr<EntryDecoder>> make_xz_decoder() {
  auto decoder = std::make_unique<XzDecoder>();
  CV_TRY_STATUS(decoder->init());
  return std::unique_ptr<EntryDecoder>(std::move(decoder));
}

}  // namespace corvanel::codec
