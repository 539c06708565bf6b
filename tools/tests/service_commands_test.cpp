// corvanel-tool's session and Realms subcommands, run as the built program against the fake
// services: the global options --service-ca / --service-at, JSON on stdout, errors on stderr with
// exit status 1. The user's folders point into a temporary folder, so the stored session is the
// test's own and nothing reaches the network.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/service_hosts.h"
#include "realms/realms_client.h"
#include "signin/auth_file.h"
#include "testing/fake_realms.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"
#include "tool_process.h"

namespace corvanel {
namespace {

using nlohmann::json;
using testing::FakeRealm;
using testing::FakeRealms;
using testing::FakeService;
using testing::FakeSlot;
using testing::kFakePlayerXuid;

using testing::run_tool;
using testing::ToolRun;

// Every secret of the stored session holds this word, so no output may.
constexpr const char* kSecretMark = "secret";

Session stored_session() {
  Session s;
  s.microsoft = MicrosoftTokens{"ms-access-secret", "ms-refresh-secret", 4'000'000'000};
  XstsToken realms = testing::fake_realms_token();
  realms.token = "realms-token-secret";
  realms.gamertag = "TokenTag";
  s.realms = realms;
  s.profile = Profile{"Profile Tag", std::nullopt, "1200"};
  return s;
}

class ToolAgainstFakes : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir.path()};
  testing::ScopedEnv version{kClientVersionVariable, "1.21.50"};
  FakeService fake;
  FakeRealms realms{fake};

  std::string ca() const { return fake.ca_file().string(); }
  std::string at() const { return "127.0.0.1:" + std::to_string(fake.port()); }

  // `args` after the options that send every request to the fake and trust its CA.
  std::vector<std::string> at_fake(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--service-ca", ca(), "--service-at", at()});
    return args;
  }

  static void store(const Session& session) { ASSERT_TRUE(save_session(session).ok()); }

  // Runs the tool and checks what holds for every run: no secret of the session is shown.
  static ToolRun run(const std::vector<std::string>& args) {
    ToolRun r = run_tool(args);
    EXPECT_EQ(r.out.find(kSecretMark), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kSecretMark), std::string::npos) << r.err;
    return r;
  }

  // The tool succeeded with nothing on stderr; its stdout read as JSON.
  static json succeeded(const ToolRun& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return json::parse(r.out, nullptr, false);
  }

  struct Failure {
    const char* name;
    bool signed_in;
    std::vector<std::string> args;
    std::string want_err;  // the whole of stderr, or its start when `prefix`
    bool prefix = false;
    bool reaches_fake = false;
  };

  // Each case fails with status 1, nothing on stdout and its text on stderr.
  void check_failures(const std::vector<Failure>& cases) {
    for (const Failure& c : cases) {
      SCOPED_TRACE(c.name);
      std::filesystem::remove(*session_path());
      if (c.signed_in) store(stored_session());
      fake.clear_log();
      const ToolRun r = run(c.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      if (c.prefix) {
        EXPECT_TRUE(r.err.starts_with(c.want_err) && r.err.ends_with('\n')) << r.err;
      } else {
        EXPECT_EQ(r.err, c.want_err);
      }
      EXPECT_EQ(!fake.requests().empty(), c.reaches_fake);
    }
  }
};

TEST_F(ToolAgainstFakes, SessionSaysWhetherAndAsWhomThePlayerIsSignedIn) {
  Session token_tag_only = stored_session();
  token_tag_only.profile.reset();
  Session profile_only;
  profile_only.profile = stored_session().profile;
  struct Case {
    const char* name;
    std::optional<Session> session;  // none: no auth.json at all
    const char* want;
  };
  const std::vector<Case> cases = {
      {"no auth.json", std::nullopt, "{\n  \"signed_in\": false,\n  \"gamertag\": null\n}\n"},
      {"signed in with a profile", stored_session(), "{\n  \"signed_in\": true,\n  \"gamertag\": \"Profile Tag\"\n}\n"},
      {"the Realms token's gamertag without a profile", token_tag_only,
       "{\n  \"signed_in\": true,\n  \"gamertag\": \"TokenTag\"\n}\n"},
      {"a profile without Microsoft tokens", profile_only,
       "{\n  \"signed_in\": false,\n  \"gamertag\": \"Profile Tag\"\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::filesystem::path> path = session_path();
    ASSERT_TRUE(path.ok());
    std::filesystem::remove(*path);
    if (c.session) store(*c.session);
    const ToolRun r = run({"session"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.want);
  }
  // An auth.json that cannot be read is no session, not a failure.
  testing::write_file(*session_path(), "not a session");
  EXPECT_EQ(succeeded(run({"session"})), json::parse(R"({"signed_in":false,"gamertag":null})"));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ToolAgainstFakes, RealmsListsThePlayersRealmsWithTheStoredToken) {
  FakeRealm theirs;
  theirs.id = 3;
  theirs.name = "Theirs";
  theirs.owner_uuid = "999";
  theirs.expired = true;
  FakeRealm mine;
  mine.id = 7;
  mine.name = "Mine";
  mine.owner_uuid = kFakePlayerXuid;
  mine.state = "OPEN";
  mine.days_left = 1;
  mine.active_slot = 2;
  mine.players = json::array({json::object(), json::object()});
  FakeRealm nobodys;
  nobodys.id = 8;
  realms.add(mine);
  realms.add(theirs);
  realms.add(nobodys);
  store(stored_session());

  const json got = succeeded(run(at_fake({"realms"})));
  const json want = json::parse(R"([
    {"id":3,"name":"Theirs","motd":"","state":"CLOSED","ownership":0,"owner":false,"owner_uuid":"999",
     "expired":true,"days_left":null,"days_left_text":"expired","active_slot":1,"player_count":0,"max_players":10},
    {"id":7,"name":"Mine","motd":"","state":"OPEN","ownership":1,"owner":true,"owner_uuid":"2535400000000001",
     "expired":false,"days_left":1,"days_left_text":"1 day left","active_slot":2,"player_count":2,"max_players":10},
    {"id":8,"name":"Realm","motd":"","state":"CLOSED","ownership":2,"owner":null,"owner_uuid":"",
     "expired":false,"days_left":null,"days_left_text":"active","active_slot":1,"player_count":0,"max_players":10}
  ])");
  EXPECT_EQ(got, want);

  const std::vector<testing::FakeRequest> seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, services::kRealmsHost);
  EXPECT_EQ(seen[0].path, "/worlds");
  EXPECT_EQ(seen[0].header("Authorization"), "XBL3.0 x=uhs;realms-token-secret");
  EXPECT_EQ(seen[0].header("Client-Version"), "1.21.50");
}

TEST_F(ToolAgainstFakes, RealmPrintsOneRealmWithItsSlotsAndMembers) {
  FakeRealm r;
  r.id = 9;
  r.name = "Castle";
  r.owner_uuid = kFakePlayerXuid;
  r.active_slot = 2;
  r.friendly_id = "abc123";
  r.players = json::parse(R"([{"uuid":"u1","name":"Alex","online":true},{"uuid":"u2"}])");
  r.slots = {FakeSlot(1), FakeSlot(2)};
  r.slots[1].options = {{"slotName", "Second"}, {"gameMode", 1}, {"difficulty", 3}};
  r.slots[1].settings = json::parse(R"([{"name":"pvp","value":false},{"name":"RandomSeed","value":42}])");
  realms.add(r);
  store(stored_session());

  const json got = succeeded(run(at_fake({"realm", "9"})));
  ASSERT_TRUE(got.is_object()) << got;
  EXPECT_EQ(got["realm"]["id"], 9);
  EXPECT_EQ(got["realm"]["name"], "Castle");
  EXPECT_EQ(got["realm"]["owner"], true);
  EXPECT_EQ(got["friendly_id"], "abc123");
  EXPECT_EQ(got["slots_read"], true);
  ASSERT_EQ(got["slots"].size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got["slots"][i]["slot_id"], i + 1);
  EXPECT_EQ(got["slots"][0]["active"], false);
  EXPECT_EQ(got["slots"][0]["empty"], false);
  EXPECT_EQ(got["slots"][0]["slot_name"], nullptr);
  EXPECT_EQ(got["slots"][1], json::parse(R"({"slot_id":2,"active":true,"empty":false,"slot_name":"Second",
      "game_mode":"Creative","difficulty":"Hard","hardcore":false,"seed":"42","world_template_image":null,
      "packs":[],"rules":[{"label":"Player vs player","value":"off"}]})"));
  EXPECT_EQ(got["slots"][2]["empty"], true);
  EXPECT_EQ(got["members"], json::parse(R"([
      {"uuid":"u1","name":"Alex","role":null,"permission":null,"online":true,"last_login":null},
      {"uuid":"u2","name":null,"role":null,"permission":null,"online":false,"last_login":null}])"));
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].path, "/worlds/9");
}

TEST_F(ToolAgainstFakes, FailedRequestsGoToStderrWithStatusOne) {
  realms.add(FakeRealm{});  // Realm 1
  check_failures({
      {"a Realm the service does not know", true, at_fake({"realm", "12345"}),
       "Realms has no such Realm, slot or backup. (no route)\n", false, true},
      {"not a Realm id", true, at_fake({"realm", "12x"}), "not a Realm id: 12x\n"},
      {"realms without a session", false, at_fake({"realms"}), "not signed in\n"},
      {"realm without a session", false, at_fake({"realm", "1"}), "not signed in\n"},
      // Without the fake's CA its certificate is not trusted: the request fails before any reply.
      {"--service-at without --service-ca", true, {"--service-at", at(), "realms"}, "could not reach Realms: ", true},
  });
}

TEST_F(ToolAgainstFakes, UnusableServiceOptionsStopTheToolBeforeAnyRequest) {
  const std::string missing_ca = (dir / "no-such-ca.pem").string();
  check_failures({
      {"--service-at without a port", true, {"--service-ca", ca(), "--service-at", "127.0.0.1", "realms"},
       "--service-at wants HOST:PORT, got \"127.0.0.1\"\n"},
      {"--service-ca naming no file", true, {"--service-ca", missing_ca, "--service-at", at(), "realms"},
       "--service-ca: " + missing_ca + " is not a readable file\n"},
      {"--service-at as the last word", true, {"--service-at"}, "missing value for --service-at\n"},
  });
}

TEST_F(ToolAgainstFakes, OutputThatCannotBeWrittenIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this machine has no /dev/full";
  store(stored_session());
  const ToolRun r = run_tool({"session"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "could not write the output\n");
}

TEST_F(ToolAgainstFakes, ARenewalAlsoGoesToTheGivenAddress) {
  // A Realms token about to expire sends the tool to renew the chain, starting at the Microsoft
  // sign-in host; the fake has no route there, so the renewal fails and says so.
  Session s = stored_session();
  s.realms->expires_at = 0;
  store(s);
  const ToolRun r = run(at_fake({"realms"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "refreshing the Microsoft sign-in: service returned HTTP 404: no route\n");
  const std::vector<testing::FakeRequest> seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, services::kSignInHost);
  EXPECT_EQ(seen[0].path, "/oauth20_token.srf");
  // The failed renewal keeps the stored session.
  EXPECT_EQ(succeeded(run({"session"})), json::parse(R"({"signed_in":true,"gamertag":"Profile Tag"})"));
}

}  // namespace
}  // namespace corvanel
