// Base64 writers for tests: the product only decodes the URL-safe form (tokens) and writes the
// standard one inside data URLs, so the fixtures that forge tokens encode here.
#pragma once

#include <string>
#include <string_view>

namespace corvanel::testing {

// Standard alphabet (A-Z, a-z, 0-9, "+", "/") with "=" padding.
std::string base64_encode(std::string_view bytes);
// URL-safe alphabet ("-", "_") without padding.
std::string base64url_encode(std::string_view bytes);

}  // namespace corvanel::testing
