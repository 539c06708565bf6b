// Error texts reach the page and the error stream; none of them may carry a token, even when a
// service echoes what it was sent.
#include <gtest/gtest.h>

#include "signin/microsoft_signin.h"
#include "signin/xbox_profile.h"
#include "signin/xbox_tokens.h"
#include "testing/fake_service.h"

namespace corvanel {
namespace {

using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeService;

// Used by position below: 0 is the device code, 1 the refresh token, 2 the access token, 3 the
// user token a reply hands out and 4 the identity token. They are all different, so a failure
// names the one that leaked.
const std::vector<std::string> kSecrets = {"DEVICE-c0de-7f3a91", "REFRESH-9b2e44d1", "ACCESS-55aa17c3",
                                           "USERTOKEN-e81f0c2b", "IDENTITY-3d9c6e70"};

// Everything the request carried, as a service that quotes its input would send it back.
std::string echo(const FakeRequest& r) {
  return r.body + " | " + r.header("Authorization") + " | " + r.query;
}

// Looks for every secret, not only the one the call was given, so a token picked up from an
// earlier reply is noticed too.
void expect_clean(const std::string& what, const Error& error) {
  SCOPED_TRACE(what + ": " + error.text());
  for (const std::string& secret : kSecrets) EXPECT_EQ(error.text().find(secret), std::string::npos) << secret;
}

TEST(SignInSecrets, NoTokenInAnyErrorText) {
  FakeService fake;
  testing::ScopedFakeTransport transport(fake);
  XstsToken identity;
  identity.token = kSecrets[4];
  identity.user_hash = "uhs";

  // 401 matters on its own: xsts_token answers it with a fixed refusal text, while the other
  // statuses go through the general service error.
  for (int status : {400, 401, 403, 500}) {
    SCOPED_TRACE(status);
    const FakeReply user_token = FakeReply::json(200, R"({"Token":")" + kSecrets[3] + R"("})");
    // With true the echo sits in error_description beside an ordinary error code; with false it is
    // the error code itself. Both are tried because either member could end up in the message. The
    // inner function copies its captures, as it runs after echo_as has returned.
    auto echo_as = [status](bool in_description) {
      return [status, in_description](const FakeRequest& r) {
        nlohmann::json body = {{"error", in_description ? "invalid_grant" : echo(r)}, {"echo", echo(r)}};
        if (in_description) body["error_description"] = echo(r);
        return FakeReply::json(status, body.dump());
      };
    };
    fake.route("POST", "login.live.com", "/oauth20_token.srf", echo_as(true));
    fake.route("GET", "profile.xboxlive.com", "/users/me/profile/settings", echo_as(false));
    fake.route("POST", "xsts.auth.xboxlive.com", "/xsts/authorize", echo_as(false));

    Result<std::optional<MicrosoftTokens>> poll = poll_device_code(kSecrets[0]);
    ASSERT_FALSE(poll.ok());
    expect_clean("poll", poll.error());
    fake.route("POST", "login.live.com", "/oauth20_token.srf", echo_as(false));
    poll = poll_device_code(kSecrets[0]);
    ASSERT_FALSE(poll.ok());
    expect_clean("poll, error code", poll.error());

    Result<MicrosoftTokens> refresh = refresh_microsoft_token(kSecrets[1]);
    ASSERT_FALSE(refresh.ok());
    expect_clean("refresh", refresh.error());

    // The first request of the sign-in fails here, so the text under test comes from the call that
    // carries the access token.
    fake.route("POST", "user.auth.xboxlive.com", "/user/authenticate", echo_as(false));
    Result<XboxSignIn> sign_in = xbox_sign_in(kSecrets[2]);
    ASSERT_FALSE(sign_in.ok());
    expect_clean("user token", sign_in.error());

    // Now the first request succeeds and hands out kSecrets[3], so the sign-in goes on to
    // /xsts/authorize, whose request carries that token and echoes it back.
    fake.reply("POST", "user.auth.xboxlive.com", "/user/authenticate", user_token);
    sign_in = xbox_sign_in(kSecrets[2]);
    ASSERT_FALSE(sign_in.ok());
    expect_clean("security token", sign_in.error());

    Result<Profile> profile = fetch_xbox_profile(identity);
    ASSERT_FALSE(profile.ok());
    expect_clean("profile", profile.error());
  }

  // Replies that are not JSON: the reader's message quotes none of them.
  for (const std::string& secret : kSecrets) {
    // The object starts out valid and breaks exactly at the secret, where a parser message that
    // quotes the last text read would include it.
    fake.reply("POST", "login.live.com", "/oauth20_token.srf", FakeReply::json(200, "{\"access_token\": " + secret));
    Result<MicrosoftTokens> refresh = refresh_microsoft_token("r");
    ASSERT_FALSE(refresh.ok());
    expect_clean("refresh reply", refresh.error());
    fake.reply("GET", "profile.xboxlive.com", "/users/me/profile/settings", FakeReply::json(200, secret));
    Result<Profile> profile = fetch_xbox_profile(identity);
    ASSERT_FALSE(profile.ok());
    expect_clean("profile reply", profile.error());
  }
}

}  // namespace
}  // namespace corvanel
