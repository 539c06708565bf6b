/*
 * Turns bytes into base64 text through libsodium, both forms sharing one routine that takes the
 * variant.
 */
#include "testing/base64_encode.h"

#include <sodium.h>

namespace corvanel::testing {

namespace {

std::string encode(std::string_view bytes, int variant) {
  // The length counts the NUL: 3 bytes need 5 characters here and leave 4.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::string base64url_encode(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

}  // namespace corvanel::testing
