// The session against the fake online services, through the real sign-in client.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "net/test_overrides.h"
#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "signin/auth_file.h"
#include "signin/session.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeService;

// 2027-01-15T08:00:00Z, twelve hours before the NotAfter of the faked security tokens:
// 1,800,000,000 + 43,200 = 1,800,043,200.
constexpr int64_t kNow = 1'800'000'000;
constexpr const char* kLogin = "login.live.com";
constexpr const char* kUserAuth = "user.auth.xboxlive.com";
constexpr const char* kXsts = "xsts.auth.xboxlive.com";
constexpr const char* kProfile = "profile.xboxlive.com";

// Every token value carries this mark, so a leak into an error text is easy to see.
constexpr const char* kMark = "SECRET";

// A signed-in session whose Realms expiry alone decides between reuse and renewal: the xuid is
// set, and current_session does not look at the Microsoft token's expiry, here already 10 seconds
// past.
Session stored_session(int64_t realms_expires_at) {
  Session s;
  s.microsoft = MicrosoftTokens{"SECRET-ms-access-old", "SECRET-ms-refresh-old", kNow - 10};
  s.realms = XstsToken{"SECRET-xsts-realms-old", "uhs-old", "Alex", "2535", std::nullopt, realms_expires_at};
  s.identity = XstsToken{"SECRET-xsts-id-old", "uhs-old", "Alex", "2535", std::nullopt, realms_expires_at};
  s.profile = Profile{"Old", std::nullopt, "1"};
  return s;
}

// Runs the live session services at a fixed time, in a temporary user folder, against a fake
// service that answers each step with success; a test replaces a single route to change one step.
// The member order matters: folders is made from dir and transport from service, and destruction
// runs the other way, so neither outlives what it was made from.
class SessionAgainstService : public ::testing::Test {
 protected:
  void SetUp() override {
    service.reply("POST", kLogin, "/oauth20_token.srf",
                  FakeReply::json(200, R"({"access_token":"SECRET-ms-access-new","refresh_token":"SECRET-ms-refresh-new",)"
                                       R"("expires_in":3600})"));
    service.reply("POST", kUserAuth, "/user/authenticate", FakeReply::json(200, R"({"Token":"SECRET-user-token"})"));
    // Both security token requests of a chain use this route and are told apart by the relying
    // party in the body. The Realms reply lacks gtg and xid, so a gamertag or xuid on that token
    // must come from the identity token.
    service.route("POST", kXsts, "/xsts/authorize", [](const FakeRequest& r) {
      if (r.body.find("\"http://xboxlive.com\"") != std::string::npos) {
        return FakeReply::json(200, R"({"Token":"SECRET-xsts-id-new","NotAfter":"2027-01-15T20:00:00.000Z",)"
                                    R"("DisplayClaims":{"xui":[{"uhs":"uhs-new","gtg":"Alex","xid":"2535"}]}})");
      }
      return FakeReply::json(200, R"({"Token":"SECRET-xsts-realms-new","NotAfter":"2027-01-15T20:00:00.000Z",)"
                                  R"("DisplayClaims":{"xui":[{"uhs":"uhs-new"}]}})");
    });
    service.reply("GET", kProfile, "/users/me/profile/settings",
                  FakeReply::json(200, R"({"profileUsers":[{"settings":[{"id":"Gamertag","value":"Alex"},)"
                                       R"({"id":"Gamerscore","value":"4200"}]}]})"));
  }

  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir.path()};
  ScopedFixedClock clock{kNow};
  FakeService service;
  testing::ScopedFakeTransport transport{service};
};

TEST_F(SessionAgainstService, RenewsTheWholeChainAndStoresIt) {
  // The edge of the 60-second margin: 1,800,000,000 + 60 < 1,800,000,060 is false, so the token is
  // renewed. With one second more it would be reused.
  ASSERT_TRUE(save_session(stored_session(kNow + 60)).ok());
  auto token = current_session();
  ASSERT_TRUE(token.ok()) << token.error().text();
  EXPECT_EQ(token->token, "SECRET-xsts-realms-new");
  EXPECT_EQ(token->user_hash, "uhs-new");
  EXPECT_EQ(token->xuid, "2535") << "taken over from the identity token";
  EXPECT_EQ(token->gamertag, "Alex");
  EXPECT_EQ(token->expires_at, 1'800'043'200) << "NotAfter 2027-01-15T20:00:00Z";

  const auto refreshes = service.requests_to(kLogin, "/oauth20_token.srf");
  ASSERT_EQ(refreshes.size(), 1u);
  // The stored refresh token must be the one spent, and the access token it brings must be the one
  // sent on to the Xbox exchange.
  EXPECT_NE(refreshes[0].body.find("refresh_token=SECRET-ms-refresh-old"), std::string::npos);
  EXPECT_EQ(service.requests_to(kUserAuth, "/user/authenticate").size(), 1u);
  EXPECT_NE(service.requests_to(kUserAuth, "/user/authenticate")[0].body.find("\"RpsTicket\":\"SECRET-ms-access-new\""),
            std::string::npos);
  EXPECT_EQ(service.requests_to(kXsts, "/xsts/authorize").size(), 2u);
  const auto profiles = service.requests_to(kProfile, "/users/me/profile/settings");
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].header("Authorization"), "XBL3.0 x=uhs-new;SECRET-xsts-id-new");

  const Session s = read_session();
  ASSERT_TRUE(s.microsoft);
  EXPECT_EQ(s.microsoft->refresh_token, "SECRET-ms-refresh-new");
  EXPECT_EQ(s.microsoft->expires_at, kNow + 3600);
  // The file must hold the token the caller got, xuid included: without an xuid, reusable() would
  // refuse it and the next call would renew again.
  EXPECT_EQ(s.realms, *token);
  ASSERT_TRUE(s.identity);
  EXPECT_EQ(s.identity->token, "SECRET-xsts-id-new");
  EXPECT_EQ(s.profile, (Profile{"Alex", std::nullopt, "4200"}));

  // Now valid for hours: reused without a request.
  service.clear_log();
  // The margin test now compares 1,800,000,060 < 1,800,043,200, which holds.
  ASSERT_TRUE(current_session().ok());
  EXPECT_TRUE(service.requests().empty());

  // A new sign-in replaces the stored session whole.
  const MicrosoftTokens fresh{"SECRET-ms-access-fresh", "SECRET-ms-refresh-fresh", kNow + 100};
  auto signed_in = complete_sign_in(fresh);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().text();
  EXPECT_EQ(signed_in->xuid, "2535");
  // The log was cleared and the reuse sent nothing, so request 0 belongs to this sign-in.
  EXPECT_NE(service.requests_to(kUserAuth, "/user/authenticate")[0].body.find("SECRET-ms-access-fresh"),
            std::string::npos);
  EXPECT_EQ(read_session().microsoft, fresh);
  EXPECT_EQ(read_session().realms, *signed_in);
  EXPECT_EQ(read_session().profile, (Profile{"Alex", std::nullopt, "4200"}));
}

// current_session holds the session lock from its read to its save, so a sign-out started in
// between has to wait and then removes the renewed file. If the lock were given up during the
// requests, the save could bring auth.json back after the sign-out.
TEST_F(SessionAgainstService, SignOutDuringARenewalIsNotUndone) {
  ASSERT_TRUE(save_session(stored_session(kNow)).ok());
  std::thread signing_out;
  service.route("POST", kUserAuth, "/user/authenticate", [&](const FakeRequest&) {
    // Assigning to a std::thread that is still joinable ends the program, hence the test. The
    // thread must not be joined here: sign_out waits for the lock that the renewal holds until
    // this reply has been used.
    if (!signing_out.joinable()) signing_out = std::thread([] { EXPECT_TRUE(sign_out().ok()); });
    return FakeReply::json(200, R"({"Token":"SECRET-user-token"})");
  });
  ASSERT_TRUE(current_session().ok());
  // The sign-out can finish only after the renewal has let go of the lock, so the file is looked
  // for after the join.
  signing_out.join();
  EXPECT_FALSE(fs::exists(session_path().value()));
  service.clear_log();
  EXPECT_EQ(current_session().error().text(), "not signed in");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SessionAgainstService, NoTokenAppearsInAnyErrorText) {
  struct Case {
    const char* name;
    const char* host;
    const char* path;
    FakeReply reply;
  };
  // Some replies carry the mark themselves, such as the unquoted SECRET that a JSON parser's
  // message could quote; in the others the tokens at risk are those sent in the request.
  const Case cases[] = {
      {"refresh refused", kLogin, "/oauth20_token.srf", FakeReply::json(400, R"({"error":"invalid_grant"})")},
      {"refresh not JSON", kLogin, "/oauth20_token.srf", FakeReply::json(200, "<html>")},
      {"refresh without access token", kLogin, "/oauth20_token.srf",
       FakeReply::json(200, R"({"refresh_token":"SECRET-x"})")},
      {"user token refused", kUserAuth, "/user/authenticate", FakeReply::json(401, "")},
      {"user token not JSON", kUserAuth, "/user/authenticate", FakeReply::json(200, "{\"Token\": SECRET")},
      {"security token refused", kXsts, "/xsts/authorize", FakeReply::json(401, R"({"XErr":2148916233})")},
      {"security token forbidden", kXsts, "/xsts/authorize", FakeReply::json(403, "forbidden")},
      {"security token without hash", kXsts, "/xsts/authorize", FakeReply::json(200, R"({"Token":"SECRET-t"})")},
  };
  for (const Case& c : cases) {
    SetUp();  // every route back to success
    service.reply("POST", c.host, c.path, c.reply);
    // A renewal starts at the refresh; a sign-in at the Xbox exchange, which renewals share.
    Status failed;
    if (std::string_view(c.host) == kLogin) {
      // An expiry of kNow is inside the margin, so the stored token cannot be reused and the
      // refresh is sent.
      ASSERT_TRUE(save_session(stored_session(kNow)).ok());
      auto renewal = current_session();
      if (!renewal.ok()) failed = renewal.error();
    } else {
      auto sign_in = complete_sign_in(MicrosoftTokens{"SECRET-ms-access-fresh", "SECRET-ms-refresh-fresh", kNow});
      if (!sign_in.ok()) failed = sign_in.error();
    }
    // The status starts out ok and takes an error only when the call fails, so a case that
    // succeeds by mistake stops here.
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error().text().find(kMark), std::string::npos) << c.name << ": " << failed.error().text();
  }

  // No reply at all.
  TransportSettings closed = service.transport();
  closed.connect_to = {"::127.0.0.1:" + std::to_string(testing::closed_local_port())};
  ScopedTransport nowhere(closed);
  // Without stored Microsoft tokens the renewal would end at "not signed in" before it reached the
  // network.
  ASSERT_TRUE(save_session(stored_session(kNow)).ok());
  auto renewal = current_session();
  ASSERT_FALSE(renewal.ok());
  EXPECT_EQ(renewal.error().text().find(kMark), std::string::npos) << renewal.error().text();
  auto sign_in = complete_sign_in(MicrosoftTokens{"SECRET-ms-access-fresh", "SECRET-ms-refresh-fresh", kNow});
  ASSERT_FALSE(sign_in.ok());
  EXPECT_EQ(sign_in.error().text().find(kMark), std::string::npos) << sign_in.error().text();
}

}  // namespace
}  // namespace corvanel
