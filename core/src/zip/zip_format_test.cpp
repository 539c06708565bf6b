/*
 * Checks the small conversions the ZIP code is built on, apart from any archive: Unix time to DOS
 * date and time, stored name bytes to UTF-8 text, and entry names to relative paths. Each test
 * walks a table or a few literals and compares results exactly, naming the failing case where
 * there is a table. The name tests build their extra fields with a fixture helper and the CRC-32
 * code, so a field can be made to match the stored name or not.
 */
#include "zip/zip_format.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/zip_fixture.h"
#include "zip/crc32.h"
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
    // For the first case the date is 43 << 9 | 11 << 5 | 14 = 22382 and the time 22 << 11 | 13 <<
    // 5 | 10 = 45482. Seconds are kept halved, which is why odd ones are lost.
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

using corvanel::testing::unicode_path_extra_field;

TEST(EntryNames, TheFlagThenAMatchingUnicodePathThenUnixBytesThenCp437) {
  // The high byte names the system that made the entry and decides whether unflagged bytes may be
  // taken as UTF-8; the low byte is a version number.
  constexpr uint16_t kDos = 0x0014, kUnix = 0x031E, kNtfs = 0x0A3F, kMac = 0x1314;
  // The literal is split because a hex escape takes in as many hex digits as follow, and the "be"
  // of "ber" would count as such.
  const std::string cp437 = "\x81" "ber.txt";  // "über.txt" in code page 437
  const std::string utf8 = "über.txt";  // and in UTF-8
  const std::string matching = unicode_path_extra_field(1, crc32_update(0, cp437), "über-名.txt");
  std::string after_zip64;
  put16(after_zip64, kZip64ExtraId);
  // An empty field of another kind, so the search has to step over it to reach the Unicode Path.
  put16(after_zip64, 0);
  after_zip64 += matching;
  const std::string other_name = unicode_path_extra_field(1, 12345, "x.txt");
  const std::string version_2 = unicode_path_extra_field(2, crc32_update(0, cp437), "x");
  const std::string no_name = unicode_path_extra_field(1, crc32_update(0, cp437), "");
  // The name's last byte is gone while the field's header still counts it, so the field must be
  // ignored and not read past its end.
  const std::string cut_short = matching.substr(0, matching.size() - 1);
  const struct {
    const char* what;
    StoredName stored;
    std::string name;
  } cases[] = {
      {"flagged UTF-8", {utf8, kFlagUtf8, kDos, ""}, "über.txt"},
      {"flag wins over the field", {utf8, kFlagUtf8, kDos, matching}, "über.txt"},
      {"matching Unicode Path", {cp437, 0, kDos, matching}, "über-名.txt"},
      {"Unicode Path after another field", {cp437, 0, kDos, after_zip64}, "über-名.txt"},
      {"Unicode Path of another name", {cp437, 0, kDos, other_name}, "über.txt"},
      {"Unicode Path of an unknown version", {cp437, 0, kDos, version_2}, "über.txt"},
      {"Unicode Path without a name", {cp437, 0, kDos, no_name}, "über.txt"},
      {"field cut short", {cp437, 0, kDos, cut_short}, "über.txt"},
      {"UTF-8 bytes from Unix", {utf8, 0, kUnix, ""}, "über.txt"},
      {"UTF-8 bytes from macOS", {utf8, 0, kMac, ""}, "über.txt"},
      {"other bytes from Unix", {cp437, 0, kUnix, ""}, "über.txt"},
      {"UTF-8 bytes from MS-DOS", {utf8, 0, kDos, ""}, "\u251c\u255dber.txt"},
      {"UTF-8 bytes from NTFS", {utf8, 0, kNtfs, ""}, "\u251c\u255dber.txt"},
  };
  // In UTF-8 "ü" is the bytes C3 BC, which code page 437 shows as U+251C U+255D; that is the
  // expected text when the maker is MS-DOS or NTFS. A lone 0x81 is not valid UTF-8, so even from
  // Unix it falls back to code page 437.
  for (const auto& c : cases) EXPECT_EQ(entry_name_text(c.stored), c.name) << c.what;
}

TEST(EnclosedPath, ChecksEveryComponent) {
  struct Case {
    const char* name;
    // An empty path is not a refusal: "./" names the root itself and gives "".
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
    // Depth decides about "..": "a/b/../../c" goes 1, 2, 1, 0 and ends as "c", while
    // "a\..\..\evil.txt" would drop below 0 and is refused. One letter before a colon counts as a
    // drive, longer words do not.
    auto got = enclosed_path(c.name);
    if (!c.path) {
      EXPECT_EQ(got, std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->generic_string(), *c.path) << c.name;
    }
  }
  // The explicit length keeps the NUL inside the name; built from a plain C string the view would
  // end after "a".
  EXPECT_EQ(enclosed_path(std::string_view("a\0b", 3)), std::nullopt);
}

}  // namespace
}  // namespace corvanel::zip
