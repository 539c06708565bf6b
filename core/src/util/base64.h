// Base64 in the two forms the system meets: the standard alphabet with "=" padding (data URLs of
// pictures) and the URL-safe alphabet without padding.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// Standard alphabet (A-Z, a-z, 0-9, "+", "/") with "=" padding.
std::string base64_encode(std::string_view bytes);
// URL-safe alphabet ("-", "_") without padding.
std::string base64url_encode(std::string_view bytes);
// Decodes the URL-safe alphabet; padding is accepted but not required. Fails with
// "invalid base64 text".
Result<std::string> base64url_decode(std::string_view text);

// "data:{media_type};base64,{bytes in standard base64}".
std::string data_url(std::string_view media_type, std::string_view bytes);

}  // namespace corvanel
