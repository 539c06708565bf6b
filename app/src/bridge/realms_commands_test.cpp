// The Realms, packs and profile commands through the dispatcher, against the fake Realms service.
#include <gtest/gtest.h>

#include "bridge/bridge_testing.h"
#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "signin/auth_file.h"
#include "testing/fake_realms.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace corvanel::bridge {
namespace {

using nlohmann::json;
using testing::BridgeRig;
using testing::rejected;
using testing::resolved;

// Members are built in the order they are declared: the folder before the user folders placed in
// it, and the fake service before the transport and the Realms that take it. They are destroyed in
// reverse, so keep this order when adding one.
class RealmsCommandsTest : public ::testing::Test {
 protected:
  corvanel::testing::TempDir temp;
  corvanel::testing::ScopedUserFolders user{temp.path()};
  ScopedFixedClock clock{1'800'000'000};
  corvanel::testing::FakeService fake;
  corvanel::testing::ScopedFakeTransport transport{fake};
  corvanel::testing::FakeRealms realms{fake};
  BridgeRig rig;

  // Stores a session on disk, where the commands' work finds it. A failed assertion here returns
  // only from this helper, and the test that called it goes on.
  void sign_in() {
    Session session;
    session.microsoft = MicrosoftTokens{"access", "refresh", 4'000'000'000};
    session.realms = corvanel::testing::fake_realms_token();
    session.profile = Profile{"Alex", std::nullopt, "1200"};
    ASSERT_TRUE(save_session(session).ok());
  }
};

// No test session is stored here, so the views answer with empty values or null, while the
// commands that need a session are rejected by their own work.
TEST_F(RealmsCommandsTest, SignedOutAnswers) {
  EXPECT_EQ(rig.call("realms_overview"),
            resolved(R"({"signed_in":false,"profile":null,"mine":[],"expired":[],"joined":[],"error":null})"));
  EXPECT_EQ(rig.call("realm_targets"), resolved("[]"));
  EXPECT_EQ(rig.call("profile"), resolved("null"));
  // Signing out without a stored session still succeeds.
  EXPECT_EQ(rig.call("realms_sign_out"), resolved(R"("Signed out")"));
  // A slot that is absent or null reaches the work, which then needs a sign-in.
  for (const json& args : {json{{"realmId", 1}, {"name", "W"}}, json{{"realmId", 1}, {"slot", nullptr}, {"name", "W"}}}) {
    EXPECT_EQ(rig.call("realm_download", args), rejected("not signed in")) << args;
  }
  // The replacement looks the vault world up before it asks for a sign-in.
  EXPECT_EQ(rig.call("realm_upload", {{"realmId", 1}, {"id", "x"}}), rejected("no library world with id 'x'"));
  EXPECT_EQ(rig.call("realm_open", {{"realmId", 1}}), rejected("not signed in"));
}

// Arguments are decoded before any work starts, so a bad one is rejected with a message that names
// both the argument and the command.
TEST_F(RealmsCommandsTest, RealmArgumentsAreSigned64BitIntegers) {
  const std::string detail = "invalid args `realmId` for command `realm_detail`: ";
  // The kind of JSON number decides, not its value: 12.0 is whole and still refused.
  EXPECT_EQ(rig.call("realm_detail", {{"realmId", 12.0}}),
            rejected(detail + "invalid type: floating point `12.0`, expected a signed 64-bit integer"));
  EXPECT_EQ(rig.call("realm_detail", {{"realmId", "12"}}),
            rejected(detail + "invalid type: string \"12\", expected a signed 64-bit integer"));
  EXPECT_EQ(rig.call("realm_detail", {{"realmId", nullptr}}),
            rejected(detail + "invalid type: null, expected a signed 64-bit integer"));
  // The integer 12 passes the decoding, so this rejection comes from the work itself, which finds
  // no session.
  EXPECT_EQ(rig.call("realm_detail", {{"realmId", 12}}), rejected("not signed in"));
  EXPECT_EQ(rig.call("realm_switch_slot", {{"realmId", 12}}),
            rejected("invalid args `slot` for command `realm_switch_slot`: command realm_switch_slot missing required "
                     "key slot"));
  EXPECT_EQ(rig.call("realm_rename_slot", {{"realmId", 12}, {"slot", 1}}),
            rejected("invalid args `name` for command `realm_rename_slot`: command realm_rename_slot missing "
                     "required key name"));
  // An optional slot may be absent or null, but a string is not converted, even when it holds a
  // number.
  EXPECT_EQ(rig.call("realm_download", {{"realmId", 1}, {"slot", "1"}, {"name", "W"}}),
            rejected("invalid args `slot` for command `realm_download`: invalid type: string \"1\", expected a "
                     "signed 64-bit integer"));
}

TEST_F(RealmsCommandsTest, SignedInCommandsReachTheService) {
  sign_in();
  corvanel::testing::FakeRealm realm;
  realm.id = 7;
  realm.name = "Island";
  realm.owner_uuid = corvanel::testing::kFakePlayerXuid;
  realm.days_left = 12;
  realms.add(realm);
  EXPECT_EQ(rig.call("realm_switch_slot", {{"realmId", 7}, {"slot", 2}}), resolved(R"("The Realm is now playing slot 2")"));
  // The profile comes from the stored session; its unset picture is written as null, not left out.
  EXPECT_EQ(rig.call("profile"), resolved(R"({"gamertag":"Alex","picture":null,"gamerscore":"1200"})"));
  shell::CallAnswer detail = rig.call("realm_detail", {{"realmId", 7}});
  // Stops the test here, as the text of a rejected call is an error message that json::parse below
  // would throw on.
  ASSERT_TRUE(detail.ok) << detail.text;
  // The detail's members come in byte order of their names, at every level.
  EXPECT_TRUE(detail.text.starts_with(R"({"expired":false,"id":7,"max_players":)")) << detail.text;
  json parsed = json::parse(detail.text);
  EXPECT_EQ(parsed["name"], "Island");
  // Guards the lookups of slot 0 below: on an empty array, indexing this mutable value would add a
  // null element instead of failing.
  ASSERT_FALSE(parsed["slots"].empty());
  // Ten characters are exactly the opening brace, the quoted name and its colon.
  EXPECT_EQ(parsed["slots"][0].dump().substr(0, 10), R"({"active":)");
  EXPECT_EQ(parsed["slots"][0].items().begin().key(), "active");
}

}  // namespace
}  // namespace corvanel::bridge
