/*
 * Runs the Realm actions against a fake service that holds one owned Realm, number 5. The fixture
 * adds the Realm and signs in before each test; tests then compare the answered text, the state
 * left in the fake and the requests or waits it recorded. Signing out or scripting a reply brings
 * out the failures.
 */
#include "commands/realm_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/signed_in_realms.h"

namespace corvanel {
namespace {

using nlohmann::json;
using testing::FakeRealm;
using testing::SignedInRealms;

const std::string kRealmsHost = "pocket.realms.minecraft.net";

// Folds success and failure into one string, so one comparison checks both the outcome and its
// words.
std::string answer_text(const Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error().text(); }

class RealmActions : public ::testing::Test, public SignedInRealms {
 protected:
  void SetUp() override {
    FakeRealm realm = owned_realm(5);
    // The slots are indexed from 0, so slots[1] is what the actions call slot 2. It starts with
    // one pack of each kind, so that clearing has something to remove.
    realm.slots[1].options = {{"slotName", "Old"}, {"enabledPacks", {{"resourcePacks", {"a"}}, {"behaviorPacks", {"b"}}}}};
    realms.add(realm);
    sign_in();
  }
};

TEST_F(RealmActions, EachActionAnswersItsSentenceAndChangesTheSlot) {
  EXPECT_EQ(answer_text(realm_switch_slot_work(5, 3)), "The Realm is now playing slot 3");
  EXPECT_EQ(realms.realm(5).active_slot, 3);

  EXPECT_EQ(answer_text(realm_clear_packs_work(5, 2)), "Add-ons turned off on slot 2");
  const json cleared = realms.realm(5).slots[1].options;
  // Both lists stay present but empty, and the slot's other options, such as its name, are kept.
  EXPECT_EQ(cleared["enabledPacks"], json({{"resourcePacks", json::array()}, {"behaviorPacks", json::array()}}));
  EXPECT_EQ(cleared["slotName"], "Old");

  // Leading and trailing white space of every Unicode kind goes; inner spaces stay.
  EXPECT_EQ(answer_text(realm_rename_slot_work(5, 2, "\t\u00A0 My  \"Base\"\u2003\n")),
            "The world on slot 2 is now called \"My  \"Base\"\"");
  EXPECT_EQ(realms.realm(5).slots[1].options["slotName"], "My  \"Base\"");
}

TEST_F(RealmActions, ABlankNameFailsBeforeAnyRequestEvenSignedOut) {
  sign_out();
  for (const char* name : {"", "   ", "\t\r\n", "\u00A0\u2003\u3000"}) {
    EXPECT_EQ(answer_text(realm_rename_slot_work(5, 1, name)), "error: give the world a name") << name;
  }
  // An empty request list shows that the name was refused before the service was asked.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RealmActions, SignedOutEveryActionAnswersNotSignedIn) {
  sign_out();
  // Wrapped in functions so that each action runs inside the loop below, after the sign-out.
  const std::vector<std::pair<const char*, std::function<Result<std::string>()>>> actions = {
      {"open", [&] { return realm_open_work(5, recording_sleeper()); }},
      {"clear", [] { return realm_clear_packs_work(5, 1); }},
      {"rename", [] { return realm_rename_slot_work(5, 1, "Name"); }},
      {"switch", [] { return realm_switch_slot_work(5, 1); }},
  };
  for (const auto& [name, action] : actions) EXPECT_EQ(answer_text(action()), "error: not signed in") << name;
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RealmActions, AFailingRequestIsAnsweredWithTheServicesText) {
  fake.reply("PUT", kRealmsHost, "/worlds/5/slot/2", testing::FakeReply::json(500, R"({"errorMsg":"boom"})"));
  EXPECT_EQ(answer_text(realm_switch_slot_work(5, 2)), "error: Realms returned HTTP 500: boom");
}

TEST_F(RealmActions, OpenWaitsInThreeSecondLooksUntilTheRealmRuns) {
  struct Case {
    int looks_until_open;
    int open_status;
    const char* want;
    size_t looks;
  };
  const Case cases[] = {
      {2, 204, "The Realm is open \u2014 everyone can join it again", 3},
      {2, 503, "The Realm is open \u2014 everyone can join it again", 3},
      {100, 204, "Minecraft is starting the Realm up. It can take a minute \u2014 press Refresh to check.", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.looks_until_open);
    FakeRealm realm = owned_realm(5);
    realm.looks_until_open = c.looks_until_open;
    realm.open_status = c.open_status;
    realms.add(realm);
    // Cleared so that each case counts its own waits alone.
    waits->clear();
    EXPECT_EQ(answer_text(realm_open_work(5, recording_sleeper())), c.want);
    // One wait of 3000 ms is expected for each look, the last included.
    EXPECT_EQ(*waits, std::vector<std::chrono::milliseconds>(c.looks, std::chrono::milliseconds(3000)));
  }
}

}  // namespace
}  // namespace corvanel
