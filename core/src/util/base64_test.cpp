/*
 * Checks decoding and data URLs against known pairs, and holds the test helpers' encoders to the
 * same table.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include "testing/base64_encode.h"

namespace corvanel {
namespace {

using testing::base64_encode;
using testing::base64url_encode;

TEST(Base64, StandardAndUrlSafeForms) {
  struct Case {
    std::string bytes, standard, url_safe;
  };
  // Lengths 0 to 3 cover each padding case; the last row's bits split into 62, 63, 62, 63, the two
  // values on which the alphabets differ.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode(c.bytes), c.url_safe);
    Result<std::string> back = base64url_decode(c.url_safe);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.bytes);
  }
  EXPECT_EQ(*base64url_decode("Zg=="), "f");
  // The standard alphabet, six bits that fill no byte, a foreign ending and a space inside.
  for (const char* bad : {"+/+/", "Z", "Zm9v!", "Zm 9v"}) {
    SCOPED_TRACE(bad);
    Result<std::string> r = base64url_decode(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "invalid base64 text");
  }
  EXPECT_EQ(data_url("image/png", "foo"), "data:image/png;base64,Zm9v");
}

}  // namespace
}  // namespace corvanel
