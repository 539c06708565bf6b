/*
 * Checks stamp_one_second_later against pairs of a stamp and its expected successor.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(StampOneSecondLater, CarriesThroughTheCalendar) {
  // The nullopt cases fail in turn on length, on the dash at index 8, on a letter among the digits
  // and on length again.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"20260101-100000", "20260101-100001"},
      {"20260101-105959", "20260101-110000"},
      {"20260228-235959", "20260301-000000"},
      {"20240228-235959", "20240229-000000"},  // a leap year
      {"20261231-235959", "20270101-000000"},
      {"20260101-10000", std::nullopt},
      {"20260101x100000", std::nullopt},
      {"2026010a-100000", std::nullopt},
      {"B", std::nullopt},
  };
  for (const auto& [stamp, later] : cases) EXPECT_EQ(stamp_one_second_later(stamp), later) << stamp;
}

}  // namespace
}  // namespace corvanel
