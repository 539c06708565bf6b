/*
 * Wraps libsodium's Base64 codec for two separate jobs: decoding URL-safe text, and encoding bytes
 * into a data URL.
 */
#include "util/base64.h"

#include <sodium.h>

#include <algorithm>

namespace corvanel {

Result<std::string> base64url_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Four characters yield three bytes; the 3 extra bytes cover the rounding, so "Zg" gets room for
  // 4.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given `end`, libsodium stops at a foreign character and can still return 0, so "Zm9v!" is
  // caught by comparing `end` with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return Error("invalid base64 text");
  }
  out.resize(len);
  return out;
}

std::string data_url(std::string_view media_type, std::string_view bytes) {
  // Built in place: pictures are tens of KB and an overview makes hundreds of these.
  constexpr std::string_view kHead = "data:", kMid = ";base64,";
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  const size_t prefix = kHead.size() + media_type.size() + kMid.size();
  // The encoded length includes a terminating NUL: 5 for "foo", not 4.
  std::string out(prefix + sodium_base64_encoded_len(bytes.size(), variant), '\0');
  std::string::iterator at = std::copy(kHead.begin(), kHead.end(), out.begin());
  at = std::copy(media_type.begin(), media_type.end(), at);
  std::copy(kMid.begin(), kMid.end(), at);
  sodium_bin2base64(out.data() + prefix, out.size() - prefix, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace corvanel
