#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>

namespace corvanel {
namespace {

constexpr int64_t kSystemClock = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> fixed_time{kSystemClock};

int64_t current_seconds() {
  const int64_t fixed = fixed_time.load();
  if (fixed != kSystemClock) return fixed;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

}  // namespace

uint64_t now_unix_seconds() {
  const int64_t s = current_seconds();
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

std::string format_local_time(int64_t unix_seconds, const char* format) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string now_stamp() { return format_local_time(current_seconds(), "%Y%m%d-%H%M%S"); }

ScopedFixedClock::ScopedFixedClock(int64_t unix_seconds) { fixed_time.store(unix_seconds); }
ScopedFixedClock::~ScopedFixedClock() { fixed_time.store(kSystemClock); }
void ScopedFixedClock::advance(int64_t seconds) { fixed_time.fetch_add(seconds); }
void ScopedFixedClock::set(int64_t unix_seconds) { fixed_time.store(unix_seconds); }

}  // namespace corvanel
