/*
 * Clamped time, saturating addition and secret removal as free functions that share no state.
 */
#include "signin/service_call.h"

#include <limits>

#include "platform/clock.h"

namespace corvanel {

int64_t now_seconds() {
  const uint64_t now = now_unix_seconds();
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(now > kMax ? kMax : now);
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  // On overflow both operands have the same sign, so the sign of b tells which end was passed.
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

std::string redact(std::string text, std::initializer_list<std::string_view> secrets) {
  static constexpr std::string_view kMark = "[redacted]";
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    // The search resumes after the mark, so a secret such as "red" is not found again inside it.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMark.size())) {
      text.replace(at, secret.size(), kMark);
    }
  }
  return text;
}

}  // namespace corvanel
