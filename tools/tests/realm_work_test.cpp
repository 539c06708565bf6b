// corvanel-tool work's Realms and sign-in bodies, run as the built program against the fake
// services: positional arguments in the bodies' order ("-" for no slot), answers on stdout,
// progress events on stderr, and the sign-in from its code to the signed-in player.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/fake_service.h"
#include "testing/signed_in_realms.h"
#include "testing/vault_worlds.h"
#include "mcworld/mcworld.h"
#include "signin/auth_file.h"
#include "tool_process.h"

namespace corvanel {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::FakeRequest;
using testing::ToolRun;

// Each test gets one Realm, id 9, whose active slot holds a real packed world. Every command is a
// fresh process of the tool, so what one command leaves for the next, such as the session, has to
// outlast the process.
class RealmWorkInTheTool : public ::testing::Test, public testing::SignedInRealms {
 protected:
  void SetUp() override {
    testing::FakeRealm realm = owned_realm(9, "Nine");
    realm.active_slot = 2;
    const auto world = dir / "src" / "Two";
    testing::write_world_folder(world, testing::LevelFields{.level_name = "Two", .random_seed = 3});
    ASSERT_TRUE(export_mcworld(world, dir / "two.mcworld").ok());
    // Slots are indexed from zero here: slots[1] is slot 2, the active one set above, so a
    // download that names no slot finds this world.
    realm.slots[1].saved_world = testing::read_file(dir / "two.mcworld");
    realms.add(realm);
  }

  ToolRun work(std::vector<std::string> args) {
    // The options that point the tool at the fake service go in front of "work"; the body's name
    // and its own arguments follow in the order given.
    args.insert(args.begin(), {"--service-ca", fake.ca_file().string(), "--service-at",
                               "127.0.0.1:" + std::to_string(fake.port()), "work"});
    return testing::run_tool(args);
  }
};

TEST_F(RealmWorkInTheTool, BodiesTakeTheirArgumentsInOrder) {
  sign_in();
  const ToolRun listed = work({"realms_overview"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(json::parse(listed.out)["mine"][0]["name"], "Nine");

  // The blanks around the name are there to be trimmed: the answer quotes it without them.
  const ToolRun renamed = work({"realm_rename_slot", "9", "1", "  New name "});
  EXPECT_EQ(renamed.out, "The world on slot 1 is now called \"New name\"\n");

  // "-": the Realm's active slot; progress goes to stderr, one event a line.
  const ToolRun downloaded = work({"realm_download", "9", "-", "Shown"});
  EXPECT_EQ(downloaded.status, 0) << downloaded.err;
  // The answer names the world by its level name, "Two", while the "Shown" passed in turns up only
  // as the progress event's "current".
  EXPECT_EQ(downloaded.out, "\"Two\" is now in your vault\n");
  // Only the first event is compared, the one with 0 of 1 done; later lines of stderr are left
  // unchecked.
  const json event = json::parse(downloaded.err.substr(0, downloaded.err.find('\n')));
  EXPECT_EQ(event, json({{"event", "progress"}, {"done", 0}, {"total", 1}, {"current", "Shown"}}));

  // Three ways to go wrong: an argument missing, a word where a number belongs, and "-" for a slot
  // the command cannot do without.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } wrong[] = {
      // Arguments are decoded by the bridge, so its own words come back.
      {{"realm_switch_slot", "9"}, "usage: corvanel-tool work realm_switch_slot REALMID SLOT\n"},
      {{"realm_detail", "nine"},
       "invalid args `realmId` for command `realm_detail`: invalid type: string \"nine\", expected a signed 64-bit "
       "integer\n"},
      {{"realm_clear_packs", "9", "-"},
       "invalid args `slot` for command `realm_clear_packs`: invalid type: string \"-\", expected a signed 64-bit "
       "integer\n"},
  };
  for (const auto& c : wrong) {
    const ToolRun r = work(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(RealmWorkInTheTool, SignInPollsUntilThePlayerIsSignedIn) {
  // The replies are set before the tool runs, one for each stage: the code, the account's token,
  // the user token and the XSTS token, whose "gtg" claim is the name in the answer.
  fake.reply("POST", "login.live.com", "/oauth20_connect.srf",
             FakeReply::json(200, R"({"user_code":"CODE-1","device_code":"dev","interval":1,)"
                                  R"("verification_uri":"https://www.microsoft.com/link"})"));
  fake.reply("POST", "login.live.com", "/oauth20_token.srf",
             FakeReply::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})"));
  fake.reply("POST", "user.auth.xboxlive.com", "/user/authenticate", FakeReply::json(200, R"({"Token":"u"})"));
  fake.reply("POST", "xsts.auth.xboxlive.com", "/xsts/authorize",
             FakeReply::json(200, R"({"Token":"x","NotAfter":"2099-01-01T00:00:00.000Z",)"
                                  R"("DisplayClaims":{"xui":[{"uhs":"h","gtg":"Alex","xid":"1"}]}})"));
  const ToolRun r = work({"sign_in"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Open https://www.microsoft.com/link and enter the code CODE-1\nSigned in as Alex\n");
  // This test never calls sign_in(), so the session read here is the one the command stored.
  EXPECT_TRUE(load_session());

  const ToolRun out = work({"realms_sign_out"});
  EXPECT_EQ(out.out, "Signed out\n");
  EXPECT_EQ(work({"profile"}).out, "null\n");
}

}  // namespace
}  // namespace corvanel
