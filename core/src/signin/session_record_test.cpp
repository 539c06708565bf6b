/*
 * Checks the session's JSON form from both sides. A sample session with present and absent members
 * is compared with its exact text and read back to an equal value. Hand-written texts then fix
 * which input is accepted, and the last test looks for a planted secret in the error texts.
 */
#include "signin/session_record.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

Session full_session() {
  Session s;
  s.microsoft = MicrosoftTokens{"ms-access", "ms-refresh", 1700000000};
  // xid stands first here, but the expected text below has gtg first, because nlohmann::json sorts
  // object keys.
  s.realms = XstsToken{"realms-tok", "uhs1", "Steve", "2535", nlohmann::json::parse(R"({"xid":"2535","gtg":"Steve"})"),
                       1700003600};
  // The absent optionals must come out as null, and the negative time shows that expires_at is a
  // signed number kept without a range check.
  s.identity = XstsToken{"id-tok", "uhs1", std::nullopt, std::nullopt, std::nullopt, -5};
  s.profile = Profile{"Steve", std::nullopt, "1200"};
  return s;
}

TEST(SessionRecord, WritesTheStoredFormByteForByte) {
  EXPECT_EQ(session_to_json(Session{}),
            "{\n  \"microsoft\": null,\n  \"realms\": null,\n  \"identity\": null,\n  \"profile\": null\n}");
  const std::string expected = R"({
  "microsoft": {
    "access_token": "ms-access",
    "refresh_token": "ms-refresh",
    "expires_at": 1700000000
  },
  "realms": {
    "token": "realms-tok",
    "user_hash": "uhs1",
    "gamertag": "Steve",
    "xuid": "2535",
    "claims": {
      "gtg": "Steve",
      "xid": "2535"
    },
    "expires_at": 1700003600
  },
  "identity": {
    "token": "id-tok",
    "user_hash": "uhs1",
    "gamertag": null,
    "xuid": null,
    "claims": null,
    "expires_at": -5
  },
  "profile": {
    "gamertag": "Steve",
    "picture": null,
    "gamerscore": "1200"
  }
})";
  EXPECT_EQ(session_to_json(full_session()), expected);
  // Escapes only what JSON needs; other characters stay UTF-8; empty claims stay on one line.
  Session odd;
  odd.profile = Profile{"a\"b\\c\n\x01 \xC3\xA9", std::nullopt, std::nullopt};
  // An empty claims object must stay distinct from absent claims, which are written as null.
  odd.realms = XstsToken{"t", "u", std::nullopt, std::nullopt, nlohmann::json::object(), 0};
  const std::string text = session_to_json(odd);
  EXPECT_NE(text.find(R"("gamertag": "a\"b\\c\n\u0001 é")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("claims": {},)"), std::string::npos) << text;
}

TEST(SessionRecord, ReadsBackWhatItWrites) {
  const Session s = full_session();
  auto back = session_from_slice(session_to_json(s));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, s);
  auto empty = session_from_slice(session_to_json(Session{}));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Session{});
}

TEST(SessionRecord, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // A complete Microsoft record, shared by the cases where only what surrounds it is under test.
  const std::string ms = R"({"access_token":"a","refresh_token":"r","expires_at":5})";
  // Two limits are easy to miss: 9223372036854775808 is one more than the largest int64_t, and an
  // array must hold a value for all four top-level members, so three nulls fail although {}
  // passes.
  const Case cases[] = {
      {"empty object", "{}", true},
      {"white space after", "{} \t\r\n", true},
      {"text after", "{} x", false},
      {"not JSON", "CVA1\x01\x02", false},
      {"top-level array of members", "[" + ms + ",null,null,null]", true},
      {"array with too few members", "[null,null,null]", false},
      {"record as array", R"({"microsoft":["a","r",5]})", true},
      {"extra member skipped", R"({"microsoft":)" + ms + R"(,"fifth":{"x":[1,2]}})", true},
      {"duplicate top-level member", R"({"profile":null,"profile":null})", false},
      {"duplicate nested member",
       R"({"microsoft":{"access_token":"a","access_token":"b","refresh_token":"r","expires_at":5}})", false},
      {"missing refresh_token", R"({"microsoft":{"access_token":"a","expires_at":5}})", false},
      {"missing expires_at", R"({"microsoft":{"access_token":"a","refresh_token":"r"}})", false},
      {"fractional expires_at", R"({"microsoft":{"access_token":"a","refresh_token":"r","expires_at":5.5}})", false},
      {"expires_at as text", R"({"microsoft":{"access_token":"a","refresh_token":"r","expires_at":"5"}})", false},
      {"expires_at beyond i64",
       R"({"microsoft":{"access_token":"a","refresh_token":"r","expires_at":9223372036854775808}})", false},
      {"realms without user_hash", R"({"realms":{"token":"t","expires_at":1}})", false},
      {"realms with only required members", R"({"realms":{"token":"t","user_hash":"u","expires_at":1}})", true},
      {"xuid of wrong type", R"({"realms":{"token":"t","user_hash":"u","xuid":7,"expires_at":1}})", false},
      {"claims of any type", R"({"realms":{"token":"t","user_hash":"u","claims":[1,"x"],"expires_at":1}})", true},
      {"profile without gamertag", R"({"profile":{"picture":null}})", false},
      {"profile of wrong type", R"({"profile":"Steve"})", false},
      {"top level not a record", R"("text")", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_from_slice(c.text).ok(), c.valid) << c.name;
  }
  // Both errors arise at the top level, outside read_member, so no member name is added to the
  // text.
  EXPECT_EQ(session_from_slice("{} x").error().text(), "trailing characters");
  EXPECT_EQ(session_from_slice(R"({"profile":null,"profile":null})").error().text(), "duplicate field `profile`");
}

TEST(SessionRecord, NullClaimsReadAsAbsent) {
  auto s = session_from_slice(R"({"identity":{"token":"t","user_hash":"u","claims":null,"expires_at":1}})");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->identity);
  // Without the null test in read_xsts the optional would hold a JSON null and has_value() would
  // be true.
  EXPECT_FALSE(s->identity->claims.has_value());
  EXPECT_FALSE(s->microsoft.has_value());
}

TEST(SessionRecord, ErrorsNeverQuoteTheInput) {
  const std::string secret = "SECRET-ms-access-7f3a";
  // The first three texts break the JSON itself, by a lacking comma, a value without quotes and
  // the byte FF, which is not valid UTF-8. The fourth is well-formed and fails later, where
  // expires_at is read as a number, so both sources of messages are covered.
  const std::string texts[] = {
      "{\"microsoft\":{\"access_token\":\"" + secret + "\" \"refresh_token\"",
      "{\"microsoft\":{\"access_token\":" + secret + "}}",
      "{\"microsoft\":{\"access_token\":\"" + secret + "\xFF\"}}",
      "{\"realms\":{\"token\":\"" + secret + "\",\"user_hash\":\"u\",\"expires_at\":\"" + secret + "\"}}",
  };
  for (const std::string& text : texts) {
    auto r = session_from_slice(text);
    ASSERT_FALSE(r.ok()) << text;
    // Only the start of the secret is searched for, so a message that quotes just part of it is
    // caught too.
    EXPECT_EQ(r.error().text().find("SECRET"), std::string::npos) << r.error().text();
  }
}

}  // namespace
}  // namespace corvanel
