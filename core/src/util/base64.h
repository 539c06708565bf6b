// Base64 in the two forms the system meets: data URLs of pictures, written in the standard
// alphabet with "=" padding, and the URL-safe alphabet of the tokens it reads.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// Decodes the URL-safe alphabet ("-", "_"); padding is accepted but not required. Fails with
// "invalid base64 text".
Result<std::string> base64url_decode(std::string_view text);

// "data:{media_type};base64,{bytes in the standard alphabet (A-Z, a-z, 0-9, "+", "/") with "="
// padding}".
std::string data_url(std::string_view media_type, std::string_view bytes);

}  // namespace corvanel
