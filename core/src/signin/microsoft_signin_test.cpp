/*
 * Checks the requests, the reading of replies and the error texts of the device-code sign-in
 * against a fake service. The fixture sends the default transport to the fake and stops the clock
 * at `kNow`, so expiry times can be compared exactly. A test registers a reply for a method, host
 * and path and then makes the call; the tables do so again for each case. The last two tests do
 * without the fixture, because they need transports that fail before any HTTP reply arrives.
 */
#include "signin/microsoft_signin.h"

#include <gtest/gtest.h>

#include <limits>

#include "net/test_overrides.h"
#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "testing/fake_service.h"

namespace corvanel {
namespace {

using testing::FakeReply;
using testing::FakeService;

constexpr int64_t kNow = 1'700'000'000;
constexpr const char* kLogin = "login.live.com";

class MicrosoftSignIn : public ::testing::Test {
 protected:
  FakeService fake;
  // Declared after `fake`, which it is built from, so it is also destroyed first.
  testing::ScopedFakeTransport transport{fake};
  ScopedFixedClock clock{kNow};
};

TEST_F(MicrosoftSignIn, FormsGoOutByteForByteInOrder) {
  fake.reply("POST", kLogin, "/oauth20_connect.srf", FakeReply::json(200, R"({"user_code":"U","device_code":"D"})"));
  // This one reply answers both the poll and the refresh, which post to the same path.
  fake.reply("POST", kLogin, "/oauth20_token.srf",
             FakeReply::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":10})"));
  ASSERT_TRUE(begin_device_code().ok());
  // The space and the slash show the encoding: they must arrive as "+" and "%2F".
  ASSERT_TRUE(poll_device_code("dev code/1").ok());
  // A plus sign sent as it is would be decoded as a space, so it has to go out as "%2B".
  ASSERT_TRUE(refresh_microsoft_token("r+1=").ok());

  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  // Written out in full instead of being built with the form functions, so that a change in a
  // field, its order or its encoding is noticed.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"/oauth20_connect.srf",
       "client_id=0000000048183522&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL&response_type=device_code"},
      {"/oauth20_token.srf",
       "client_id=0000000048183522&device_code=dev+code%2F1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"},
      {"/oauth20_token.srf",
       "client_id=0000000048183522&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL&grant_type=refresh_token&refresh_token=r%2B1%3D"},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].method, "POST");
    EXPECT_EQ(log[i].host, kLogin);
    EXPECT_EQ(log[i].path, want[i].first);
    EXPECT_EQ(log[i].body, want[i].second);
    EXPECT_EQ(log[i].header("Content-Type"), "application/x-www-form-urlencoded");
  }
}

TEST_F(MicrosoftSignIn, StartReplyIsReadLeniently) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    // Either the error text, or the fields.
    std::string error;
    // These defaults are what the code must fill in itself, so a case that lists only its first
    // four values expects the fallbacks.
    std::string user_code = "UC", verification_uri = "https://www.microsoft.com/link";
    uint64_t interval = 5, expires_in = 900;
  };
  // An interval of 0 is raised to 1, while `expires_in` 0 stays 0. The values -3, 2.5 and "9" fall
  // back to 5. 18446744073709551615 is 2^64 - 1, the largest value still read as unsigned, and is
  // cut to 900. With both codes missing the error names user_code, which is read first.
  const std::vector<Case> cases = {
      {"only the codes", 200, R"({"user_code":"UC","device_code":"DC"})", ""},
      {"all given", 200,
       R"({"user_code":"UC","device_code":"DC","verification_uri":"https://x/y","interval":7,"expires_in":600})", "",
       "UC", "https://x/y", 7, 600},
      {"interval 0", 200, R"({"user_code":"UC","device_code":"DC","interval":0,"expires_in":0})", "", "UC",
       "https://www.microsoft.com/link", 1, 0},
      {"interval negative", 200, R"({"user_code":"UC","device_code":"DC","interval":-3})", ""},
      {"interval fraction", 200, R"({"user_code":"UC","device_code":"DC","interval":2.5})", ""},
      {"interval text", 200, R"({"user_code":"UC","device_code":"DC","interval":"9","expires_in":"9"})", ""},
      {"interval above 900", 200, R"({"user_code":"UC","device_code":"DC","interval":18446744073709551615})", "",
       "UC", "https://www.microsoft.com/link", 900, 900},
      {"page a number", 200, R"({"user_code":"UC","device_code":"DC","verification_uri":5})", ""},
      {"empty user code", 200, R"({"user_code":"","device_code":"DC"})", "", ""},
      {"null user code", 200, R"({"user_code":null,"device_code":"DC"})", "response had no 'user_code'"},
      {"no codes", 200, R"({"interval":5})", "response had no 'user_code'"},
      {"no device code", 200, R"({"user_code":"UC"})", "response had no 'device_code'"},
      {"not an object", 200, R"(["user_code"])", "response had no 'user_code'"},
      {"not JSON", 200, "<html>", "reading the sign-in code response: parse error at line 1, column 1: syntax error "
                                  "while parsing value - invalid literal"},
      {"error status", 503, "busy", "asking Microsoft for a sign-in code: service returned HTTP 503: busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply("POST", kLogin, "/oauth20_connect.srf", FakeReply::json(c.status, c.body));
    Result<DeviceAuthorization> auth = begin_device_code();
    // An empty error text marks a case that must succeed.
    if (!c.error.empty()) {
      ASSERT_FALSE(auth.ok());
      EXPECT_EQ(auth.error().text(), c.error);
      // A failed result holds no authorization, so the field checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(auth.ok()) << auth.error().text();
    EXPECT_EQ(auth->user_code, c.user_code);
    EXPECT_EQ(auth->device_code, "DC");
    EXPECT_EQ(auth->verification_uri, c.verification_uri);
    EXPECT_EQ(auth->interval, c.interval);
    EXPECT_EQ(auth->expires_in, c.expires_in);
  }
}

TEST_F(MicrosoftSignIn, PollAnswers) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    // Waiting has its own value because it is a successful result without tokens, neither an error
    // nor a sign-in.
    enum { kWaiting, kTokens, kError } outcome;
    std::string error = "";
  };
  // The status separates cases with similar bodies: authorization_pending means waiting under 400
  // and 500, but under 200 the reply is read for tokens and fails on the missing refresh_token.
  // "Authorization_Pending" is not recognised, so its text ends up in the error.
  const std::vector<Case> cases = {
      {"pending", 400, R"({"error":"authorization_pending"})", Case::kWaiting},
      {"slow down", 400, R"({"error":"slow_down","interval":30})", Case::kWaiting},
      {"pending under 500", 500, R"({"error":"authorization_pending"})", Case::kWaiting},
      {"expired", 400, R"({"error":"expired_token","error_description":"x"})", Case::kError,
       "the sign-in code expired — start again"},
      {"declined", 400, R"({"error":"authorization_declined"})", Case::kError, "sign-in was declined"},
      {"description", 400, R"({"error":"invalid_grant","error_description":"Bad code"})", Case::kError,
       "sign-in failed: Bad code"},
      {"code only", 400, R"({"error":"invalid_grant"})", Case::kError, "sign-in failed: invalid_grant"},
      {"html page", 500, "<html><body>oops</body></html>", Case::kError, "sign-in failed: "},
      {"pending with other case", 400, R"({"error":"Authorization_Pending"})", Case::kError,
       "sign-in failed: Authorization_Pending"},
      {"tokens", 200, R"({"access_token":"AT","refresh_token":"RT","expires_in":100})", Case::kTokens},
      {"success with an error member", 200, R"({"error":"authorization_pending","access_token":"AT"})", Case::kError,
       "response had no 'refresh_token'"},
      {"success not JSON", 200, "", Case::kError, "reading the sign-in response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reply("POST", kLogin, "/oauth20_token.srf", FakeReply::json(c.status, c.body));
    Result<std::optional<MicrosoftTokens>> r = poll_device_code("DC");
    switch (c.outcome) {
      case Case::kWaiting:
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_FALSE(r->has_value());
        break;
      case Case::kTokens:
        ASSERT_TRUE(r.ok()) << r.error().text();
        ASSERT_TRUE(r->has_value());
        // The first star opens the `Result`, the second the optional. The extra parentheses keep
        // the commas in the braces from splitting the macro's arguments. The expected expiry is
        // 1,700,000,100.
        EXPECT_EQ(**r, (MicrosoftTokens{"AT", "RT", kNow + 100}));
        break;
      case Case::kError:
        ASSERT_FALSE(r.ok());
        // Compares only the beginning, because some expected texts are just prefixes.
        EXPECT_EQ(r.error().text().substr(0, c.error.size()), c.error);
        // A trailing space marks such a prefix, which the JSON parser's own wording may follow.
        // The other texts must match to the end. `back` needs a text that is not empty, so every
        // error case has to give one.
        if (c.error.back() != ' ') {
          EXPECT_EQ(r.error().text(), c.error);
        }
        // The cases with status 200 fail on the content of the reply, so no status is expected of
        // them here.
        if (c.status >= 400) {
          EXPECT_EQ(r.error().http_status(), c.status);
        }
        break;
    }
  }
}

TEST_F(MicrosoftSignIn, TokenLifetime) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // A null in the first place means that the member is left out. 2.5, "60" and 2^63, one above the
  // signed maximum, all take the default of 3600 s, while -10 is used as given and yields a time
  // ten seconds before `kNow`.
  const std::vector<std::pair<nlohmann::json, int64_t>> cases = {
      {nullptr, kNow + 3600},
      {-10, kNow - 10},
      {0, kNow},
      {86400, kNow + 86400},
      {2.5, kNow + 3600},
      {"60", kNow + 3600},
      {9223372036854775808ull, kNow + 3600},  // above the signed range
      {kMax, kMax},                           // saturates instead of wrapping
  };
  for (const auto& [expires_in, want] : cases) {
    SCOPED_TRACE(expires_in.dump());
    nlohmann::json reply = {{"access_token", "a"}, {"refresh_token", "r"}};
    if (!expires_in.is_null()) reply["expires_in"] = expires_in;
    // Reads the reply directly without a request, so only the fixed clock of the fixture matters
    // here.
    Result<MicrosoftTokens> tokens = microsoft_tokens_from_reply(reply);
    ASSERT_TRUE(tokens.ok());
    EXPECT_EQ(tokens->expires_at, want);
  }
  // The access token is required too; no `MicrosoftTokens` with an empty one is returned in its
  // place.
  Result<MicrosoftTokens> no_access = microsoft_tokens_from_reply({{"refresh_token", "r"}});
  ASSERT_FALSE(no_access.ok());
  EXPECT_EQ(no_access.error().text(), "response had no 'access_token'");
}

TEST_F(MicrosoftSignIn, RefreshFailures) {
  std::string e1000;
  // Each "é" takes two bytes in UTF-8, so the body has 1000 characters in 2000 bytes.
  for (int i = 0; i < 1000; ++i) e1000 += "é";
  fake.reply("POST", kLogin, "/oauth20_token.srf", FakeReply::json(400, e1000));
  Result<MicrosoftTokens> r = refresh_microsoft_token("RT");
  ASSERT_FALSE(r.ok());
  const std::string prefix = "refreshing the Microsoft sign-in: service returned HTTP 400: ";
  // The excerpt counts characters and not bytes: 300 characters are 600 bytes here. A cut after
  // 300 bytes would keep only 150 of them.
  EXPECT_EQ(r.error().text(), prefix + e1000.substr(0, 600));
  EXPECT_EQ(r.error().http_status(), 400);

  // A new access token alone is not enough: without a refresh token the reply is refused, although
  // its status is 200.
  fake.reply("POST", kLogin, "/oauth20_token.srf", FakeReply::json(200, R"({"access_token":"a","error":"x"})"));
  r = refresh_microsoft_token("RT");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "response had no 'refresh_token'");

  // The text starts with a complete JSON value, so this fails only if the parser also rejects what
  // follows it.
  fake.reply("POST", kLogin, "/oauth20_token.srf", FakeReply::json(200, "{} x"));
  r = refresh_microsoft_token("RT");
  ASSERT_FALSE(r.ok());
  // `rfind` with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the parser's message open.
  EXPECT_EQ(r.error().text().rfind("reading the refresh response: parse error", 0), 0u) << r.error().text();
}

TEST(MicrosoftSignInTransport, NoReplyGivesTheTransportText) {
  TransportSettings closed;
  // In curl's connect-to form the two empty leading parts match any host and port, so each request
  // is sent to a local port where nothing listens.
  closed.connect_to = {"::127.0.0.1:" + std::to_string(testing::closed_local_port())};
  ScopedTransport scoped(closed);
  const std::string reach = "could not reach the service: Failed to connect";
  Result<DeviceAuthorization> begin = begin_device_code();
  ASSERT_FALSE(begin.ok());
  EXPECT_EQ(begin.error().text().rfind("asking Microsoft for a sign-in code: " + reach, 0), 0u) << begin.error().text();
  // 0 shows that no HTTP status was received, which sets this apart from an error reply of the
  // service.
  EXPECT_EQ(begin.error().http_status(), 0);
  Result<std::optional<MicrosoftTokens>> poll = poll_device_code("DC");
  ASSERT_FALSE(poll.ok());
  EXPECT_EQ(poll.error().text().rfind("polling for sign-in: " + reach, 0), 0u) << poll.error().text();
  Result<MicrosoftTokens> refresh = refresh_microsoft_token("RT");
  ASSERT_FALSE(refresh.ok());
  EXPECT_EQ(refresh.error().text().rfind("refreshing the Microsoft sign-in: " + reach, 0), 0u);
}

TEST(MicrosoftSignInTransport, UntrustedCertificateFails) {
  FakeService fake;
  // A valid reply is ready, so the call would succeed if the certificate were accepted.
  fake.reply("POST", kLogin, "/oauth20_connect.srf", FakeReply::json(200, R"({"user_code":"U","device_code":"D"})"));
  TransportSettings t = fake.transport();
  // Drops the extra CA file from the fake's settings and leaves the others as they are, so the
  // certificate check is what fails.
  t.extra_ca_file.reset();
  ScopedTransport scoped(t);
  Result<DeviceAuthorization> begin = begin_device_code();
  ASSERT_FALSE(begin.ok());
  // Only the prefix is compared, as the reason after it is worded by the transport.
  EXPECT_EQ(begin.error().text().rfind("asking Microsoft for a sign-in code: could not reach the service: ", 0), 0u);
}

}  // namespace
}  // namespace corvanel
