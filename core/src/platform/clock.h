// The clock seam: Unix time and the local-time stamp "%Y%m%d-%H%M%S" used in vault ids and backup
// names. Tests fix the time with ScopedFixedClock (platform/test_overrides.h); everything else
// reads the system clock. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// Whole seconds since 1970-01-01 UTC (sub-second part dropped); 0 when the clock reads earlier.
uint64_t now_unix_seconds();

// The current local time written "%Y%m%d-%H%M%S".
std::string now_stamp();

// The stamp one second after `stamp` ("%Y%m%d-%H%M%S", by the calendar alone, so a day, month or
// year rolls over); none when `stamp` is not of that form.
std::optional<std::string> stamp_one_second_later(std::string_view stamp);

// `unix_seconds` in local time, written with the strftime `format`.
std::string format_local_time(int64_t unix_seconds, const char* format);

}  // namespace corvanel
