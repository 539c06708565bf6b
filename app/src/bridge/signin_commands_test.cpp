// The sign-in commands and the state kept between them, against the fake sign-in services.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "bridge/bridge_testing.h"
#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "signin/auth_file.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace corvanel::bridge {
namespace {

using nlohmann::json;
using testing::BridgeRig;
using testing::rejected;
using testing::resolved;
using corvanel::testing::FakeReply;
using corvanel::testing::FakeRequest;

constexpr const char* kLogin = "login.live.com";

class SignInCommandsTest : public ::testing::Test {
 protected:
  // Scripts each service a sign-in passes through: the device code, the poll for tokens, the user
  // token, the XSTS tokens and the profile. Handlers read the fixture's fields when a request
  // arrives, so a test changes a field between calls instead of routing again.
  void SetUp() override {
    fake.route("POST", kLogin, "/oauth20_connect.srf", [this](const FakeRequest&) {
      // Checked before the count, so a failed begin uses up no number and the codes stay in step
      // with the begins that succeeded: U1 with D1, then U2 with D2.
      if (begin_fails) return FakeReply::json(500, "down");
      ++codes;
      return FakeReply::json(200, R"({"user_code":"U)" + std::to_string(codes) + R"(","device_code":"D)" +
                                      std::to_string(codes) + R"(","interval":3})");
    });
    fake.route("POST", kLogin, "/oauth20_token.srf", [this](const FakeRequest& r) {
      // Adds 12, the length of device_code=, to reach the value. When no & follows, find gives
      // npos and substr runs to the end of the body.
      const size_t start = r.body.find("device_code=") + 12;
      polled.push_back(r.body.substr(start, r.body.find('&', start) - start));
      return token_reply;
    });
    fake.reply("POST", "user.auth.xboxlive.com", "/user/authenticate", FakeReply::json(200, R"({"Token":"ut"})"));
    fake.route("POST", "xsts.auth.xboxlive.com", "/xsts/authorize", [this](const FakeRequest& r) {
      // Only the token asked for with this quoted name carries the gamertag claim; other XSTS
      // requests get one without it. The claim is spliced in after uhs, so it must be empty or
      // begin with a comma.
      if (r.body.find("\"http://xboxlive.com\"") != std::string::npos) {
        return FakeReply::json(200, R"({"Token":"id","NotAfter":"2027-01-15T20:00:00.000Z",)"
                                    R"("DisplayClaims":{"xui":[{"uhs":"uhs")" + gamertag_claim + "}]}}");
      }
      return FakeReply::json(200, R"({"Token":"rt","NotAfter":"2027-01-15T20:00:00.000Z",)"
                                  R"("DisplayClaims":{"xui":[{"uhs":"uhs"}]}})");
    });
    // The profile request fails, which leaves the gtg claim or the fallback of signed_in_name as
    // the source of the name.
    fake.reply("GET", "profile.xboxlive.com", "/users/me/profile/settings", FakeReply::json(500, "no"));
  }

  shell::CallAnswer begin() { return rig.call("realms_begin_login"); }
  shell::CallAnswer poll() { return rig.call("realms_poll_login"); }
  shell::CallAnswer cancel() { return rig.call("realms_cancel_login"); }

  static FakeReply pending() { return FakeReply::json(400, R"({"error":"authorization_pending"})"); }
  static FakeReply tokens() {
    return FakeReply::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})");
  }

  corvanel::testing::TempDir temp;
  corvanel::testing::ScopedUserFolders user{temp.path()};
  // This is 2027-01-15 08:00 UTC, so the XSTS tokens' NotAfter of 20:00 lies twelve hours ahead.
  ScopedFixedClock clock{1'800'000'000};
  corvanel::testing::FakeService fake;
  corvanel::testing::ScopedFakeTransport transport{fake};
  BridgeRig rig;

  // The fake's script; the handlers run on its threads, but only between our calls.
  int codes = 0;
  bool begin_fails = false;
  FakeReply token_reply = pending();
  std::string gamertag_claim = R"(,"gtg":"Alex")";
  // The device codes the token route received, oldest first; its size shows whether a poll reached
  // the service at all.
  std::vector<std::string> polled;
};

TEST_F(SignInCommandsTest, TheStateBetweenCalls) {
  const shell::CallAnswer none = rejected("no sign-in is in progress");
  EXPECT_EQ(poll(), none);
  EXPECT_EQ(cancel(), resolved("null"));
  EXPECT_EQ(poll(), none);

  // The fake sends no verification_uri, so the one expected here is supplied by the sign-in code.
  EXPECT_EQ(begin(), resolved(R"({"user_code":"U1","verification_uri":"https://www.microsoft.com/link",)"
                              R"("interval_secs":3})"));
  EXPECT_EQ(begin(), resolved(R"({"user_code":"U2","verification_uri":"https://www.microsoft.com/link",)"
                              R"("interval_secs":3})"));
  EXPECT_EQ(poll(), resolved("null"));
  EXPECT_EQ(polled, std::vector<std::string>{"D2"}) << "the second sign-in replaced the first";

  // A failing begin returns before it stores anything, which is why D2 is still the code polled
  // below.
  begin_fails = true;
  EXPECT_FALSE(begin().ok);
  begin_fails = false;
  EXPECT_EQ(poll(), resolved("null"));
  EXPECT_EQ(polled.back(), "D2") << "a failed begin keeps the sign-in in progress";

  token_reply = FakeReply::json(400, R"({"error":"expired_token"})");
  EXPECT_EQ(poll(), rejected("the sign-in code expired — start again"));
  EXPECT_EQ(poll(), rejected("the sign-in code expired — start again"));
  // Two pending polls and two expired ones make four; the polls made with no sign-in in progress
  // were refused before any request.
  EXPECT_EQ(polled.size(), 4u) << "a failed poll keeps the code, and the next poll asks again";

  EXPECT_EQ(cancel(), resolved("null"));
  EXPECT_EQ(poll(), none);
  EXPECT_EQ(polled.size(), 4u);

  EXPECT_TRUE(begin().ok);
  token_reply = tokens();
  // One poll does the rest: it gets the tokens, finishes the sign-in, clears the pending state and
  // only then answers the name.
  EXPECT_EQ(poll(), resolved(R"("Alex")"));
  EXPECT_TRUE(load_session()) << "the sign-in is saved";
  EXPECT_EQ(poll(), none) << "a completed sign-in is no longer in progress";
  EXPECT_EQ(rig.shell.extra_replies(), 0u);
}

TEST_F(SignInCommandsTest, ACompletedSignInAnswersThePlayersName) {
  token_reply = tokens();
  const std::pair<std::string, std::string> cases[] = {
      {R"(,"gtg":"Alex")", R"("Alex")"},
      {R"(,"gtg":"")", R"("your account")"},  // an empty answer would read as still waiting
      {"", R"("your account")"},
  };
  for (const auto& [claim, answer] : cases) {
    gamertag_claim = claim;
    // Each round needs its own begin, because the completed poll of the round before cleared the
    // pending sign-in.
    ASSERT_TRUE(begin().ok);
    EXPECT_EQ(poll(), resolved(answer)) << claim;
  }
}

TEST_F(SignInCommandsTest, APoisonedStateRefusesEverySignInStep) {
  // An exception leaving the locked callback still reaches the caller, and it marks the state as
  // poisoned for later calls.
  EXPECT_THROW((void)rig.bridge.pending().locked([](auto&) { throw std::runtime_error("fault"); }), std::runtime_error);
  const shell::CallAnswer poisoned = rejected("sign-in state was poisoned");
  EXPECT_EQ(begin(), poisoned);
  EXPECT_EQ(poll(), poisoned);
  EXPECT_EQ(cancel(), poisoned);
  EXPECT_EQ(codes, 1) << "the code was asked for before the state was found poisoned";
}

}  // namespace
}  // namespace corvanel::bridge
