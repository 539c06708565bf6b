/*
 * Runs the Xbox exchange against a fake service and a fixed clock, so that requests, error texts
 * and expiry times can be compared exactly. The fixture answers the user-token request with a good
 * reply; a test then scripts the security-token host before it calls in, either with one reply for
 * the path or, through xsts_replies, with one per relying party. What the fake logged shows which
 * requests were made and in what order. The reading of "NotAfter" needs only the clock and is
 * tested on its own.
 */
#include "signin/xbox_tokens.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "testing/fake_service.h"

namespace corvanel {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::FakeService;

constexpr int64_t kNow = 1'700'000'000;
// 19844 days and 12 hours after the Unix epoch: 19844 * 86400 + 43200.
constexpr int64_t k2024May1Noon = 1714564800;
constexpr const char* kUserAuth = "user.auth.xboxlive.com";
constexpr const char* kXsts = "xsts.auth.xboxlive.com";

// An empty `not_after` cannot be read as a time, so a token from such a reply expires at the
// fallback, kNow + 43200.
std::string xsts_reply(const std::string& token, const json& xui_entry, const std::string& not_after) {
  json reply = {{"Token", token}, {"NotAfter", not_after}, {"DisplayClaims", {{"xui", json::array({xui_entry})}}}};
  return reply.dump();
}

class XboxTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.reply("POST", kUserAuth, "/user/authenticate", FakeReply::json(200, R"({"Token":"USER-TOKEN","DisplayClaims":{}})"));
  }
  // Routes the security-token host by relying party.
  void xsts_replies(FakeReply realms, FakeReply identity) {
    // The handler runs after this method has returned, so it holds the replies by value. The
    // search relies on compact JSON, and its quotes make it match the whole value; a body for
    // another relying party gets the Realms reply.
    fake.route("POST", kXsts, "/xsts/authorize", [realms, identity](const testing::FakeRequest& r) {
      return r.body.find("\"RelyingParty\":\"http://xboxlive.com\"") != std::string::npos ? identity : realms;
    });
  }

  // Declared before the transport that refers to it, so it is built first and destroyed after it.
  FakeService fake;
  testing::ScopedFakeTransport transport{fake};
  ScopedFixedClock clock{kNow};
};

TEST_F(XboxTokens, RequestBodiesAndHeadersByteForByte) {
  xsts_replies(FakeReply::json(200, xsts_reply("R", {{"uhs", "H"}}, "2024-05-01T12:00:00Z")),
               FakeReply::json(200, xsts_reply("I", {{"uhs", "H"}, {"gtg", "Steve"}, {"xid", "42"}}, "")));
  ASSERT_TRUE(xbox_sign_in("ACCESS-TOKEN").ok());
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  // In the order sent. "USER-TOKEN" comes from the fixture's reply and returns in both
  // security-token bodies, while "ACCESS-TOKEN" goes out in the first body alone.
  const std::vector<std::pair<std::string, std::string>> want = {
      {kUserAuth,
       R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"ACCESS-TOKEN","SiteName":"user.auth.xboxlive.com"},)"
       R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})"},
      {kXsts,
       R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["USER-TOKEN"]},)"
       R"("RelyingParty":"https://pocket.realms.minecraft.net/","TokenType":"JWT"})"},
      {kXsts,
       R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["USER-TOKEN"]},)"
       R"("RelyingParty":"http://xboxlive.com","TokenType":"JWT"})"},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].host, want[i].first);
    EXPECT_EQ(log[i].path, i == 0 ? "/user/authenticate" : "/xsts/authorize");
    EXPECT_EQ(log[i].body, want[i].second);
    EXPECT_EQ(log[i].header("Content-Type"), "application/json");
    EXPECT_EQ(log[i].header("Accept"), "application/json");
    EXPECT_EQ(log[i].header("x-xbl-contract-version"), "1");
    EXPECT_EQ(log[i].header("Authorization"), "");
  }
}

// The take-over is wholesale: with an identity token that has no xuid, the Realms token ends up
// with none either, rather than keeping its own "111". When the identity request fails, the Realms
// token's claims stay in place.
TEST_F(XboxTokens, IdentityClaimsReplaceTheRealmsTokensOwn) {
  struct Case {
    const char* name;
    FakeReply identity;
    std::optional<std::string> gamertag, xuid;
    bool identity_present;
  };
  const json realms_entry = {{"uhs", "RH"}, {"gtg", "RealmsName"}, {"xid", "111"}};
  const std::vector<Case> cases = {
      {"identity with both", FakeReply::json(200, xsts_reply("I", {{"uhs", "IH"}, {"gtg", "Steve"}, {"xid", "42"}}, "")),
       "Steve", "42", true},
      {"identity without xuid", FakeReply::json(200, xsts_reply("I", {{"uhs", "IH"}, {"gtg", "Steve"}}, "")), "Steve",
       std::nullopt, true},
      {"identity refused", FakeReply::json(401, R"({"XErr":2148916233})"), "RealmsName", "111", false},
      {"identity unreachable", [] {
         FakeReply r = FakeReply::json(200, "{}");
         r.drop_after = 0;
         return r;
       }(), "RealmsName", "111", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xsts_replies(FakeReply::json(200, xsts_reply("R", realms_entry, "2024-05-01T12:00:00Z")), c.identity);
    Result<XboxSignIn> r = xbox_sign_in("AT");
    ASSERT_TRUE(r.ok()) << r.error().text();
    // Token, user hash and expiry stay the Realms token's own. The identity replies say "IH" and
    // an empty "NotAfter", which would read as kNow + 43200, so a mix-up would show.
    EXPECT_EQ(r->realms.token, "R");
    EXPECT_EQ(r->realms.user_hash, "RH");
    EXPECT_EQ(r->realms.expires_at, k2024May1Noon);
    EXPECT_EQ(r->realms.gamertag, c.gamertag);
    EXPECT_EQ(r->realms.xuid, c.xuid);
    ASSERT_EQ(r->identity.has_value(), c.identity_present);
    if (c.identity_present) {
      EXPECT_EQ(r->realms.claims, r->identity->claims);
      EXPECT_EQ(r->identity->token, "I");
    } else {
      EXPECT_EQ(r->realms.claims, realms_entry);
    }
  }
}

TEST_F(XboxTokens, SecurityTokenReplies) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  // A missing "Token" is reported before a missing user hash, as the row lacking both shows.
  // "nope" starts like "null" and breaks at its second byte, hence column 2. The 403 text quotes
  // the first 300 bytes of a 400-byte body. "XErr" must be a JSON integer: the child-account code
  // as text or as 2148916238.0 counts as unknown. The last row separates an empty "uhs", which is
  // accepted, from a missing one.
  const std::vector<Case> cases = {
      {"empty xui", 200, R"({"Token":"T","DisplayClaims":{"xui":[]}})", "Xbox did not return a user hash"},
      {"no Token first", 200, R"({"DisplayClaims":{"xui":[]}})", "response had no 'Token'"},
      {"no DisplayClaims", 200, R"({"Token":"T"})", "Xbox did not return a user hash"},
      {"uhs a number", 200, R"({"Token":"T","DisplayClaims":{"xui":[{"uhs":5}]}})", "Xbox did not return a user hash"},
      {"not JSON", 200, "nope", "reading the Xbox authorisation: parse error at line 1, column 2: syntax error while "
                                "parsing value - invalid literal"},
      {"403", 403, std::string(400, 'x'), "authorising with Xbox: service returned HTTP 403: " + std::string(300, 'x')},
      {"401 child", 401, R"({"XErr":2148916238})", "this is a child account and must be added to a family group"},
      {"401 no profile", 401, R"({"XErr":2148916233})",
       "this Microsoft account has no Xbox profile — sign in to Minecraft or Xbox once first"},
      {"401 refused", 401, R"({"XErr":2148916234})", "Xbox Live refused the sign-in"},
      {"401 country", 401, R"({"XErr":2148916235})", "Xbox Live is not available in this account's country"},
      {"401 adult 1", 401, R"({"XErr":2148916236})", "this account needs adult verification"},
      {"401 adult 2", 401, R"({"XErr":2148916237})", "this account needs adult verification"},
      {"401 one past", 401, R"({"XErr":2148916239})", "Xbox Live refused the sign-in"},
      {"401 text", 401, R"({"XErr":"2148916238"})", "Xbox Live refused the sign-in"},
      {"401 fraction", 401, R"({"XErr":2148916238.0})", "Xbox Live refused the sign-in"},
      {"401 empty", 401, "", "Xbox Live refused the sign-in"},
      {"401 not JSON", 401, "<html>", "Xbox Live refused the sign-in"},
      {"ok with empty uhs", 200, R"({"Token":"T","DisplayClaims":{"xui":[{"uhs":"","gtg":""}]}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply("POST", kXsts, "/xsts/authorize", FakeReply::json(c.status, c.body));
    Result<XstsToken> r = xsts_token("UT", "http://xboxlive.com");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      // An empty user hash is kept as it is, but an empty gamertag counts as absent; without
      // "NotAfter" the expiry falls back to 12 hours from now.
      EXPECT_EQ(r->user_hash, "");
      EXPECT_EQ(r->gamertag, std::nullopt);
      EXPECT_EQ(r->expires_at, kNow + 43200);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
    if (c.status >= 400) {
      EXPECT_EQ(r.error().http_status(), c.status);
    }
  }
}

TEST_F(XboxTokens, SignInFailures) {
  struct Case {
    const char* name;
    FakeReply user;
    FakeReply realms;
    std::string error;
  };
  const FakeReply good_realms = FakeReply::json(200, xsts_reply("R", {{"uhs", "H"}}, ""));
  // The first row uses the child-account code, which the security-token step would turn into a
  // refusal text; the user-token step quotes the raw body instead.
  const std::vector<Case> cases = {
      {"user token 401 is not looked up", FakeReply::json(401, R"({"XErr":2148916238})"), good_realms,
       R"(signing in to Xbox Live: service returned HTTP 401: {"XErr":2148916238})"},
      {"user token not JSON", FakeReply::json(200, "{"), good_realms,
       "reading the Xbox Live response: parse error at line 1, column 2: syntax error while parsing object key - "
       "unexpected end of input; expected string literal"},
      {"user token without Token", FakeReply::json(200, R"({"token":"x"})"), good_realms, "response had no 'Token'"},
      {"realms token refused", FakeReply::json(200, R"({"Token":"U"})"), FakeReply::json(401, R"({"XErr":2148916235})"),
       "Xbox Live is not available in this account's country"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied on each pass, so the count after the loop covers the last row alone, the one whose
    // Realms token is refused.
    fake.clear_log();
    fake.reply("POST", kUserAuth, "/user/authenticate", c.user);
    fake.reply("POST", kXsts, "/xsts/authorize", c.realms);
    Result<XboxSignIn> r = xbox_sign_in("AT");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
  // A refused Realms token ends the exchange: the identity token is not asked for.
  EXPECT_EQ(fake.requests_to(kXsts, "/xsts/authorize").size(), 1u);
}

TEST(NotAfter, ReadAsUtcWithFallback) {
  ScopedFixedClock clock(kNow);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The first 19 bytes are what count: the "+02:00" behind them is ignored, and the byte between
  // date and time may be "T", a space or "X". Fields out of range carry over, so 99:99:99 adds 99
  // hours, 99 minutes and 99 seconds to midnight. "+024" reads as the year 24, exactly 2000 years
  // or 730485 days before k2024May1Noon.
  const std::vector<std::pair<json, int64_t>> cases = {
      {"2024-05-01T12:00:00.1234567Z", k2024May1Noon},
      {"2024-05-01T12:00:00+02:00", k2024May1Noon},
      {"2024-05-01 12:00:00", k2024May1Noon},
      {"2024-05-01X12:00:00", k2024May1Noon},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2000-02-29T00:00:00Z", 951782400},
      {"2024-13-01T00:00:00Z", 1735689600},  // month 13: January of the next year
      {"2024-00-01T00:00:00Z", 1701388800},  // month 0: December of the year before
      {"+024-05-01T12:00:00Z", -61399339200},
      {"2024-05-01T99:99:99Z", k2024May1Noon - 12 * 3600 + 99 * 3600 + 99 * 60 + 99},
      {"2024-05-01T12:00", kNow + 43200},     // 16 bytes
      {"2024-05-01T12:00:0x", kNow + 43200},  // not a number
      {"2024-05-01T12::00:00", kNow + 43200},  // empty piece
      {"2024-0501T12:00:00Z", kNow + 43200},  // two date pieces
      {"-024-05-01T12:00:00Z", kNow + 43200},  // a leading "-" leaves an empty first piece
      {"2024-05-01T12:00:0éZ", kNow + 43200},  // byte 19 inside a character
      {"2024-05-01T12:00:00", k2024May1Noon},
      {nullptr, kNow + 43200},
      {1714564800, kNow + 43200},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(read_not_after(value), want);
  }
  // The fallback saturates instead of overflowing.
  clock.set(kMax);
  EXPECT_EQ(read_not_after(nullptr), kMax);
}

}  // namespace
}  // namespace corvanel
