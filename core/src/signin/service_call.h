// Small pieces the sign-in exchanges share: the current time as signed seconds, saturating
// arithmetic on expiry times, and keeping the request's secrets out of error texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvanel {

// The current Unix time in whole seconds as a signed value (0 before 1970).
int64_t now_seconds();

// a + b, held at the ends of the signed 64-bit range instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b);

// `text` with every occurrence of each non-empty secret replaced by "[redacted]". Service replies
// are shown to the player; a reply that echoes a token must not carry it into an error text.
std::string redact(std::string text, std::initializer_list<std::string_view> secrets);

}  // namespace corvanel
