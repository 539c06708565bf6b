#include "util/text.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubsequenceOnce) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", R},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x82", R},                        // truncated three-byte sequence: one replacement
      {"\xE2\x82" "A", R + "A"},
      {"\xF0\x9F\x98", R},                    // truncated four-byte sequence
      {"\xED\xA0\x80", R + R + R},            // surrogate: ED then two lone continuations
      {"\xC0\xAF", R + R},                    // overlong
      {"\x80\x80", R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},    // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8Prefix, NeverCutsACharacterInTwo) {
  struct Case {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xc3\xa9" "b", 2, "a"},           // é is two bytes
      {"a\xc3\xa9" "b", 3, "a\xc3\xa9"},
      {"\xe2\x98\x83", 2, ""},         // ☃ is three
      {"a\xff" "b", 2, "a\xff"},           // a byte that is no UTF-8 counts alone
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.max), c.want) << c.text << " " << c.max;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80name\xC2\xA0"), "name");  // U+3000 and U+00A0
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bname"), "\xE2\x80\x8Bname");  // U+200B is not White_Space
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace
}  // namespace corvanel
