/*
 * Tells the time and writes it as text, from the system clock or from a fixed value that takes its
 * place. current_seconds makes that choice for now_unix_seconds and now_stamp, through one atomic
 * that ScopedFixedClock sets and its destructor hands back to the system clock. The stamp
 * arithmetic reads no clock.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>

#include "platform/test_overrides.h"

namespace corvanel {
namespace {

// The lowest int64_t marks that no time is fixed, which leaves zero and other negative times
// usable as fixed ones.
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
  // Without the clamp, a time before 1970 would wrap to a huge unsigned number.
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

std::optional<std::string> stamp_one_second_later(std::string_view stamp) {
  if (stamp.size() != 15 || stamp[8] != '-') return std::nullopt;
  for (size_t i = 0; i < stamp.size(); ++i) {
    if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return std::nullopt;
  }
  // Relies on the digit check above; number(4, 2) of "20260228-235959" is 2.
  auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) value = value * 10 + (stamp[i] - '0');
    return value;
  };
  std::tm fields{};
  // tm counts years from 1900 and months from 0. The second may reach 60 here: "20260228-235959"
  // becomes 23:59:60, which timegm carries to "20260301-000000".
  fields.tm_year = number(0, 4) - 1900;
  fields.tm_mon = number(4, 2) - 1;
  fields.tm_mday = number(6, 2);
  fields.tm_hour = number(9, 2);
  fields.tm_min = number(11, 2);
  fields.tm_sec = number(13, 2) + 1;
  // timegm and gmtime do the calendar's carrying without any time zone's shifts.
  const time_t later = ::timegm(&fields);
  std::tm out{};
  if (::gmtime_r(&later, &out) == nullptr) return std::nullopt;
  char text[32];
  if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &out) == 0) return std::nullopt;
  return std::string(text);
}

ScopedFixedClock::ScopedFixedClock(int64_t unix_seconds) { fixed_time.store(unix_seconds); }
ScopedFixedClock::~ScopedFixedClock() { fixed_time.store(kSystemClock); }
// One atomic step, so advances made from several threads all count.
void ScopedFixedClock::advance(int64_t seconds) { fixed_time.fetch_add(seconds); }
void ScopedFixedClock::set(int64_t unix_seconds) { fixed_time.store(unix_seconds); }

}  // namespace corvanel
