/*
 * Drives the sign-in bodies against a fake server with canned replies, following the path from
 * device code through polling and completion to the stored session, its profile and sign-out.
 * Besides the answers, the tests check when the session file exists, since only a completed
 * sign-in may write it.
 */
#include "commands/signin_commands.h"

#include <gtest/gtest.h>

#include "signin/auth_file.h"
#include "testing/signed_in_realms.h"
#include "views/view_json.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::FakeReply;
using testing::FakeRequest;

constexpr const char* kLogin = "login.live.com";

class SignInBodies : public ::testing::Test, public testing::SignedInRealms {
 protected:
  // Sets up the replies that finishing a sign-in needs: the user token, the two authorizations and
  // the profile. Call it before a finish_login_work that is meant to succeed.
  void serve_xbox_sign_in() {
    fake.reply("POST", "user.auth.xboxlive.com", "/user/authenticate", FakeReply::json(200, R"({"Token":"user-token"})"));
    fake.route("POST", "xsts.auth.xboxlive.com", "/xsts/authorize", [](const FakeRequest& r) {
      // Both authorizations go to the same endpoint and differ only in the body. The quotes are
      // part of the search, so only the complete JSON string matches, not a longer address that
      // starts the same way.
      const bool identity = r.body.find("\"http://xboxlive.com\"") != std::string::npos;
      return FakeReply::json(200, std::string(R"({"Token":")") + (identity ? "id-token" : "realms-token") +
                                      R"(","NotAfter":"2099-01-01T00:00:00.000Z",)"
                                      R"("DisplayClaims":{"xui":[{"uhs":"uhs","gtg":"Alex","xid":"2535"}]}})");
    });
    // Only the gamertag is served, which is why the finished profile is expected without a picture
    // or a gamerscore.
    fake.reply("GET", "profile.xboxlive.com", "/users/me/profile/settings",
               FakeReply::json(200, R"({"profileUsers":[{"settings":[{"id":"Gamertag","value":"Alex"}]}]})"));
  }
};

TEST_F(SignInBodies, TheDeviceCodeTellsThePageNothingButTheCodeTheAddressAndTheInterval) {
  fake.reply("POST", kLogin, "/oauth20_connect.srf",
             FakeReply::json(200, R"({"user_code":"ABCD","device_code":"SECRET-device","interval":7,)"
                                  R"("verification_uri":"https://www.microsoft.com/link"})"));
  Result<DeviceAuthorization> begun = realms_begin_login_work();
  ASSERT_TRUE(begun.ok()) << begun.error().text();
  // The body's own result keeps the device code, which later polls have to send; only the view
  // made by device_code_of drops it.
  EXPECT_EQ(begun->device_code, "SECRET-device");
  // Comparing the whole dump means that any additional field reaching the page fails the test.
  EXPECT_EQ(to_json(device_code_of(*begun)).dump(),
            R"({"user_code":"ABCD","verification_uri":"https://www.microsoft.com/link","interval_secs":7})");
}

TEST_F(SignInBodies, APendingPollWritesNothingAndTokensWriteTheSessionOnlyWhenFinished) {
  // The replies are used in order: the first poll gets the pending error, the second the tokens.
  // Pending comes as status 400, yet it must turn into an empty optional and not an error.
  fake.reply_sequence("POST", kLogin, "/oauth20_token.srf",
                      {FakeReply::json(400, R"({"error":"authorization_pending"})"),
                       FakeReply::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})")});
  Result<std::optional<MicrosoftTokens>> pending = realms_poll_login_work("dev");
  ASSERT_TRUE(pending.ok()) << pending.error().text();
  EXPECT_FALSE(pending->has_value());
  Result<std::optional<MicrosoftTokens>> done = realms_poll_login_work("dev");
  ASSERT_TRUE(done.ok() && done->has_value());
  // Polling alone writes no file; finishing does.
  EXPECT_FALSE(fs::exists(*session_path()));

  serve_xbox_sign_in();
  // The first star opens the Result, the second the optional; the assertion above has checked
  // both.
  Result<XstsToken> signed_in = finish_login_work(**done);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().text();
  EXPECT_EQ(signed_in->gamertag, "Alex");
  const Session stored = read_session();
  ASSERT_TRUE(stored.microsoft.has_value());
  EXPECT_EQ(stored.microsoft->refresh_token, "r");
  // The Realms token must be the one stored here, not the identity token issued by the same
  // endpoint.
  EXPECT_EQ(stored.realms->token, "realms-token");
  EXPECT_EQ(profile_work(), Profile({"Alex", std::nullopt, std::nullopt}));
}

TEST_F(SignInBodies, AFailingExchangeIsAnsweredWithItsTextAndWritesNothing) {
  fake.reply("POST", kLogin, "/oauth20_token.srf", FakeReply::json(400, R"({"error":"expired_token"})"));
  EXPECT_EQ(realms_poll_login_work("dev").error().text(), "the sign-in code expired \u2014 start again");
  // The first step after the Microsoft tokens fails, so completion stops before there is a session
  // to write.
  fake.reply("POST", "user.auth.xboxlive.com", "/user/authenticate", FakeReply::json(500, "down"));
  EXPECT_FALSE(finish_login_work(MicrosoftTokens{"a", "r", 4'000'000'000}).ok());
  EXPECT_FALSE(fs::exists(*session_path()));
}

TEST_F(SignInBodies, SignOutRemovesTheSessionAndIsDoneWhenThereIsNone) {
  // Nobody has signed in yet, so this covers the case with no file to remove.
  EXPECT_EQ(*realms_sign_out_work(), "Signed out");
  sign_in();
  EXPECT_EQ(*realms_sign_out_work(), "Signed out");
  EXPECT_FALSE(fs::exists(*session_path()));
}

TEST_F(SignInBodies, TheProfileIsTheStoredOneOrNullWithoutARequest) {
  EXPECT_EQ(profile_work(), std::nullopt);
  Session no_profile = testing::fake_player_session();
  no_profile.profile.reset();
  sign_in(no_profile);
  EXPECT_EQ(profile_work(), std::nullopt);  // no identity token to fetch one with
  sign_in();
  EXPECT_EQ(profile_work(), testing::fake_player_session().profile);
  // Covers all the profile calls above: neither the missing profiles nor the stored one led to a
  // request.
  EXPECT_TRUE(fake.requests().empty());
  // An absent picture is written as null and not left out.
  EXPECT_EQ(to_json(profile_work()).dump(), R"({"gamertag":"Fake Player","picture":null,"gamerscore":"10"})");
  EXPECT_EQ(to_json(std::optional<Profile>()).dump(), "null");
}

}  // namespace
}  // namespace corvanel
