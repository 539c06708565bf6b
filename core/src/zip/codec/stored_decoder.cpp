// Method 0: the entry's bytes are the file's bytes.
#include <algorithm>
#include <cstring>

#include "zip/codec/decoder_support.h"

namespace corvanel::codec {
namespace {

class StoredDecoder final : public EntryDecoder {
 public:
  Result<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            bool in_is_last) override {
    if (finished_) return DecodeStep{0, 0, true};
    const std::size_t n = std::min(in.size(), out.size());
    if (n > 0) std::memcpy(out.data(), in.data(), n);
    // A stored entry has no end marker: it ends with the last of its bytes.
    if (in_is_last && n == in.size()) finished_ = true;
    return DecodeStep{n, n, finished_};
  }
  bool finished() const override { return finished_; }

 private:
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<EntryDecoder> make_stored_decoder() { return std::make_unique<StoredDecoder>(); }

}  // namespace corvanel::codec
