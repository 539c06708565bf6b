#include "zip/zip_format.h"

#include <gtest/gtest.h>

#include <optional>

#include "zip/entry_path.h"

namespace corvanel::zip {
namespace {

TEST(DosTime, UtcWithEvenSecondsAndTheFormatsYearRange) {
  struct Case {
    int64_t unix_seconds;
    int year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {1700000001, 2023, 11, 14, 22, 13, 20},  // 21 s rounds down to 20
      {315532800, 1980, 1, 1, 0, 0, 0},        // the first moment the format holds
      {4354819199, 2107, 12, 31, 23, 59, 58},  // the last
      {315532799, 1980, 1, 1, 0, 0, 0},        // before it: the format's zero
      {4354819200, 1980, 1, 1, 0, 0, 0},       // after it
      {-5, 1980, 1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DosTime t = dos_time_from_unix(c.unix_seconds);
    EXPECT_EQ(t.date, ((c.year - 1980) << 9) | (c.month << 5) | c.day) << c.unix_seconds;
    EXPECT_EQ(t.time, (c.hour << 11) | (c.minute << 5) | (c.second / 2)) << c.unix_seconds;
  }
}

TEST(EntryNames, Cp437UnlessFlaggedUtf8) {
  EXPECT_EQ(decode_entry_name("db/CURRENT", false), "db/CURRENT");
  EXPECT_EQ(decode_entry_name("\x80\x81\xe1\xff", false), "Çüß\u00a0");
  EXPECT_EQ(decode_entry_name("caf\xc3\xa9", true), "café");
  EXPECT_EQ(decode_entry_name("bad\xff", true), "bad\ufffd");
}

TEST(EnclosedPath, ChecksEveryComponent) {
  struct Case {
    const char* name;
    std::optional<const char*> path;  // none: refused
  };
  const Case cases[] = {
      {"level.dat", "level.dat"},
      {"./level.dat", "level.dat"},
      {"db\\CURRENT", "db/CURRENT"},
      {"a/../b.txt", "b.txt"},
      {"a//b/./c", "a/b/c"},
      {"db/", "db"},
      {"./", ""},
      {"a/b/../../c", "c"},
      {"c:name", std::nullopt},
      {"../evil.txt", std::nullopt},
      {"/evil.txt", std::nullopt},
      {"\\evil.txt", std::nullopt},
      {"C:evil.txt", std::nullopt},
      {"C:\\evil.txt", std::nullopt},
      {"\\\\server\\share\\evil.txt", std::nullopt},
      {"a\\..\\..\\evil.txt", std::nullopt},
      {"a/./../..", std::nullopt},
      {"name:with:colons", "name:with:colons"},
  };
  for (const Case& c : cases) {
    auto got = enclosed_path(c.name);
    if (!c.path) {
      EXPECT_EQ(got, std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->generic_string(), *c.path) << c.name;
    }
  }
  EXPECT_EQ(enclosed_path(std::string_view("a\0b", 3)), std::nullopt);
}

}  // namespace
}  // namespace corvanel::zip
