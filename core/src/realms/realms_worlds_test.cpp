/*
 * Checks the Realms readers on JSON written in the tests, then the request functions against a
 * fake service. The reader tests call read_realm, read_slot_settings and their helpers directly
 * and need no transport. The RealmsReading tests share a fixture with the fake service, its
 * transport and a token; they fill a FakeRealms or set a raw reply for one path, call a request
 * function, and compare the record or the error text. Odd inputs sit mostly in tables of cases,
 * where SCOPED_TRACE names the case that failed.
 */
#include "realms/realms_worlds.h"

#include <gtest/gtest.h>

#include "realms/realms_client.h"
#include "testing/fake_realms.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

using nlohmann::json;
using testing::FakeRealm;
using testing::FakeRealms;
using testing::FakeReply;
using testing::FakeService;
using testing::FakeSlot;
using testing::kFakePlayerXuid;

// Raw replies are set under this host, so it has to be the one that realms_request calls.
const std::string kHost = "pocket.realms.minecraft.net";

TEST(ReadRealm, MembersAndTheirDefaults) {
  // The ownerUUID written in the JSON below has to equal kFakePlayerXuid, or the ownership and
  // owner_uuid checks fail.
  const std::optional<std::string> me = std::string(kFakePlayerXuid);
  const Realm full = read_realm(json::parse(R"({"id":42,"name":"Castle","motd":"hi","state":"OPEN",
      "ownerUUID":"2535400000000001","expired":false,"daysLeft":12,"activeSlot":2,"players":[{},{}],
      "maxPlayers":10})"), me);
  EXPECT_EQ(full.id, 42);
  EXPECT_EQ(full.name, "Castle");
  EXPECT_EQ(full.motd, "hi");
  EXPECT_EQ(full.state, "OPEN");
  EXPECT_EQ(full.ownership, RealmOwnership::Owner);
  EXPECT_EQ(full.owner_uuid, kFakePlayerXuid);
  EXPECT_EQ(full.days_left, 12);
  EXPECT_EQ(full.active_slot, 2);
  EXPECT_EQ(full.player_count, 2u);
  EXPECT_EQ(full.max_players, 10);

  // Three replies without members, then one whose members have unusable values. The parser makes
  // 1e0 a float, so it is refused although its value is whole. 18446744073709551615 is an integer
  // above the int64_t range and must be dropped, not wrapped to -1. The players object gives no
  // count, not 0.
  for (const char* text : {"null", "[]", "{}", R"({"id":1.5,"name":7,"state":null,"players":{},"daysLeft":3.5,
      "activeSlot":1e0,"maxPlayers":18446744073709551615,"expired":"yes"})"}) {
    SCOPED_TRACE(text);
    const Realm r = read_realm(json::parse(text), me);
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.name, "<unnamed>");
    EXPECT_EQ(r.motd, "");
    EXPECT_EQ(r.state, "UNKNOWN");
    EXPECT_EQ(r.ownership, RealmOwnership::Unknown);
    EXPECT_FALSE(r.expired);
    EXPECT_EQ(r.days_left, std::nullopt);
    EXPECT_EQ(r.active_slot, std::nullopt);
    EXPECT_EQ(r.player_count, std::nullopt);
    EXPECT_EQ(r.max_players, std::nullopt);
  }
  // An empty text is still a text, so it is kept and the default does not replace it. The id is
  // the lowest int64_t, which must pass unchanged.
  const Realm empty_texts = read_realm(json::parse(R"({"name":"","state":"","id":-9223372036854775808})"), me);
  EXPECT_EQ(empty_texts.name, "");
  EXPECT_EQ(empty_texts.state, "");
  EXPECT_EQ(empty_texts.id, INT64_MIN);
}

TEST(ReadRealm, Ownership) {
  struct Case {
    json owner;
    std::optional<std::string> player;
    RealmOwnership want;
  };
  // Ownership is an exact comparison of texts, so "ABC" is not "abc". The number 12 is not matched
  // with the text "12": an owner that is no text counts as not named.
  const std::vector<Case> cases = {
      {"abc", "abc", RealmOwnership::Owner},
      {"ABC", "abc", RealmOwnership::NotOwner},
      {"other", "abc", RealmOwnership::NotOwner},
      {"", "abc", RealmOwnership::Unknown},
      {nullptr, "abc", RealmOwnership::Unknown},
      {12, "12", RealmOwnership::Unknown},
      {"abc", std::nullopt, RealmOwnership::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner.dump());
    EXPECT_EQ(read_realm(json{{"ownerUUID", c.owner}}, c.player).ownership, c.want);
  }
}

TEST(DaysLeftText, ByExpiryAndDays) {
  struct Case {
    bool expired;
    std::optional<int64_t> days;
    std::string want;
  };
  // The flag beats a count of 30, and a count of 0 or -4 means expired even without the flag. A
  // missing count alone does not.
  const std::vector<Case> cases = {
      {true, 30, "expired"}, {false, std::nullopt, "active"}, {true, std::nullopt, "expired"},
      {false, 1, "1 day left"}, {false, 2, "2 days left"},  {false, 12, "12 days left"},
      {false, 0, "expired"},    {false, -4, "expired"},
  };
  for (const Case& c : cases) {
    Realm r;
    r.expired = c.expired;
    r.days_left = c.days;
    EXPECT_EQ(days_left_text(r), c.want);
  }
  // Joins the reader to the wording: 3.5 is no integer, so days_left stays unset and the text is
  // "active", not a rounded number of days.
  EXPECT_EQ(days_left_text(read_realm(json::parse(R"({"daysLeft":3.5})"), std::nullopt)), "active");
}

TEST(ReadRealmMember, TextsAndDefaults) {
  const RealmMember m = read_realm_member(
      json::parse(R"({"uuid":"u1","name":"Alex","role":"","permission":"MEMBER","online":true,"lastLogin":1700000000})"));
  EXPECT_EQ(m.uuid, "u1");
  EXPECT_EQ(m.name, "Alex");
  // The empty role in the reply becomes an absent one.
  EXPECT_EQ(m.role, std::nullopt);
  EXPECT_EQ(m.permission, "MEMBER");
  EXPECT_TRUE(m.online);
  EXPECT_EQ(m.last_login, 1700000000);
  // Values are not converted between types: the text "1" gives no login time, and "yes" leaves
  // online at false.
  const RealmMember d = read_realm_member(json::parse(R"({"uuid":3,"online":"yes","lastLogin":"1"})"));
  EXPECT_EQ(d.uuid, "");
  EXPECT_FALSE(d.online);
  EXPECT_EQ(d.last_login, std::nullopt);
}

// Builds a slot in the shape the service sends. An options object is dumped to text, while options
// that are already a string go in unchanged, so a case can supply its own text, even one that does
// not parse.
json slot_with(json options, json settings, int64_t id = 1) {
  return json{{"slotId", id}, {"options", options.is_string() ? options : json(options.dump())}, {"settings", settings}};
}

TEST(ReadSlotSettings, OptionsGiveNameModeDifficultyAndPacks) {
  const json slot = slot_with(json{{"slotName", "Castle"},
                                   {"gameMode", 1},
                                   {"difficulty", 3},
                                   {"worldTemplateImage", "img"},
                                   {"enabledPacks", {{"resourcePacks", {"b", "a", ""}}, {"behaviorPacks", {"a", 7}}}}},
                              json::parse(R"([{"name":"RandomSeed","value":-42}])"), 2);
  const SlotSettings s = read_slot_settings(slot, 2);
  EXPECT_EQ(s.slot_id, 2);
  EXPECT_TRUE(s.active);
  EXPECT_FALSE(s.empty);
  EXPECT_EQ(s.slot_name, "Castle");
  EXPECT_EQ(s.game_mode, "Creative");
  EXPECT_EQ(s.difficulty, "Hard");
  EXPECT_EQ(s.world_template_image, "img");
  // Both lists are merged: the 7 is skipped because it is no text, the shared "a" is kept once,
  // and the empty text stays and sorts first.
  EXPECT_EQ(s.packs, (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(s.seed, "-42");
  // The same slot, number 2, is not active when another number is the active one or when none is
  // known.
  EXPECT_FALSE(read_slot_settings(slot, 1).active);
  EXPECT_FALSE(read_slot_settings(slot, std::nullopt).active);
}

TEST(ReadSlotSettings, OptionsThatAreNoTextStillLeaveTheSettings) {
  const json settings = json::parse(R"([{"name":"RandomSeed","value":7},{"name":"pvp","value":true},
                                        {"name":"GameType","value":2}])");
  // An object that was not turned into text, a text that is not JSON, and null. The gameMode 0 in
  // the object would give "Survival" if it were read, so "Adventure" below shows that it was
  // ignored.
  for (const json& options : {json{{"slotName", "Castle"}, {"gameMode", 0}}, json("{not json"), json(nullptr)}) {
    SCOPED_TRACE(options.dump());
    // Built by hand, because slot_with would dump the object to text and lose the first case.
    json slot = {{"slotId", 1}, {"options", options}, {"settings", settings}};
    const SlotSettings s = read_slot_settings(slot, std::nullopt);
    EXPECT_EQ(s.slot_name, std::nullopt);
    EXPECT_EQ(s.packs, std::vector<std::string>{});
    EXPECT_EQ(s.game_mode, "Adventure");  // from the settings
    EXPECT_EQ(s.seed, "7");
    EXPECT_EQ(s.rules, (std::vector<std::pair<std::string, std::string>>{{"Player vs player", "on"}}));
  }
}

TEST(ReadSlotSettings, ModeDifficultyAndHardcoreFallBackToTheSettings) {
  struct Case {
    std::string options;
    std::string settings;
    std::optional<std::string> mode;
    std::optional<std::string> difficulty;
    bool hardcore;
  };
  // Traces which source decides. The integer 5 shuts out GameType 1 and then names no mode. The
  // text "1" and the float 2.0 are no integers, so the settings give "Survival" and "Normal". The
  // numbers -1 and 4 lie just outside the tables. A hardcore of false still lets IsHardcore turn
  // it on, and an IsHardcore of 1 is ignored because it is no bool.
  const std::vector<Case> cases = {
      {R"({"gameMode":5})", R"([{"name":"GameType","value":1}])", std::nullopt, std::nullopt, false},
      {R"({})", R"([{"name":"GameType","value":1},{"name":"Difficulty","value":0}])", "Creative", "Peaceful", false},
      {R"({"gameMode":"1","difficulty":2.0})", R"([{"name":"GameType","value":0},{"name":"Difficulty","value":2}])",
       "Survival", "Normal", false},
      {R"({"gameMode":-1,"difficulty":4})", R"([{"name":"Difficulty","value":1}])", std::nullopt, std::nullopt,
       false},
      {R"({"hardcore":false})", R"([{"name":"IsHardcore","value":true}])", std::nullopt, std::nullopt, true},
      {R"({"hardcore":true})", R"([{"name":"IsHardcore","value":false}])", std::nullopt, std::nullopt, true},
      {R"({})", R"([{"name":"IsHardcore","value":1}])", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + " " + c.settings);
    const SlotSettings s = read_slot_settings(slot_with(json(c.options), json::parse(c.settings)), std::nullopt);
    EXPECT_EQ(s.game_mode, c.mode);
    EXPECT_EQ(s.difficulty, c.difficulty);
    EXPECT_EQ(s.hardcore, c.hardcore);
  }
}

TEST(ReadSlotSettings, GameRules) {
  // The entries are out of table order on purpose: the result must follow kGameRuleLabels.
  // doDayLightCycle stands first in that table, so its true wins over the false listed before it
  // here. The second doweathercycle replaces the first, which gives "-3".
  const json settings = json::parse(R"([
      {"name":"doinsomnia","value":0},
      {"name":"dodaylightcycle","value":false},
      {"name":"doDayLightCycle","value":true},
      {"name":"keepinventory","value":1.0},
      {"name":"pvp","value":"true"},
      {"name":"commandsEnabled","value":false},
      {"name":"showcoordinates","value":null},
      {"name":"domobspawning"},
      {"value":true},
      {"name":"doweathercycle","value":true},
      {"name":"doweathercycle","value":-3},
      {"name":"unlisted","value":true}])");
  const SlotSettings s = read_slot_settings(slot_with(json::object(), settings), std::nullopt);
  // Four rules remain. The float 1.0, the text "true", the null and the missing value are no bool
  // or integer, and "unlisted" has no label.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Cheats", "off"}, {"Day/night cycle", "on"}, {"Weather", "-3"}, {"Phantoms", "0"}};
  EXPECT_EQ(s.rules, want);

  const auto map = settings_map(settings);
  // The name is kept with a null value; had it been left out, at() would throw.
  EXPECT_EQ(map.at("domobspawning"), nullptr);
  EXPECT_EQ(map.at("doweathercycle"), -3);
  // Entry 0 is keepinventory, whose value here is the float 1.0.
  EXPECT_EQ(rule_value_text(map, kGameRuleLabels[0]), std::nullopt);
  EXPECT_TRUE(settings_map(json::object()).empty());
}

TEST(SameStringLists, Codes) {
  using L = std::vector<std::string>;
  EXPECT_EQ(same_string_lists({}, {"a"}), 2);
  EXPECT_EQ(same_string_lists({"a"}, {}), 2);
  EXPECT_EQ(same_string_lists({"x", "y"}, {"x", "y"}), 1);
  // Position and length both count: the same two texts in another order differ, and so does a list
  // that repeats its only element.
  EXPECT_EQ(same_string_lists({"x", "y"}, {"y", "x"}), 0);
  EXPECT_EQ(same_string_lists(L{"x"}, L{"x", "x"}), 0);
}

// Members are built in the order declared and destroyed in reverse. The transport is built from
// fake, so fake must come first to exist before it and outlive it.
class RealmsReading : public ::testing::Test {
 protected:
  FakeService fake;
  testing::ScopedFakeTransport transport{fake};
  testing::ScopedEnv version{kClientVersionVariable, "1.21.50"};
  XstsToken token = testing::fake_realms_token();
};

TEST_F(RealmsReading, ListRealmsReadsEveryServerInOrder) {
  FakeRealms realms(fake);
  FakeRealm mine;
  mine.id = 7;
  mine.name = "Mine";
  mine.owner_uuid = kFakePlayerXuid;
  mine.days_left = 1;
  FakeRealm theirs;
  theirs.id = 3;
  theirs.name = "Theirs";
  theirs.owner_uuid = "999";
  theirs.expired = true;
  // Added in the opposite order to their declaration, so index 0 below is theirs and index 1 is
  // mine.
  realms.add(theirs);
  realms.add(mine);
  Result<std::vector<Realm>> got = list_realms(token);
  ASSERT_TRUE(got.ok()) << got.error().text();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].id, 3);
  EXPECT_EQ((*got)[0].ownership, RealmOwnership::NotOwner);
  EXPECT_EQ(days_left_text((*got)[0]), "expired");
  EXPECT_EQ((*got)[1].name, "Mine");
  // Holds because the owner set above is the same id that the fixture's token carries.
  EXPECT_EQ((*got)[1].ownership, RealmOwnership::Owner);
  EXPECT_EQ(days_left_text((*got)[1]), "1 day left");
  EXPECT_EQ(fake.requests().back().path, "/worlds");
}

TEST_F(RealmsReading, ListRealmsNeedsAServerList) {
  // Each body comes with status 200, so the error is list_realms' own and not one passed on from
  // the request.
  for (const char* body : {"null", "", R"({"servers":{}})", "[]"}) {
    fake.reply("GET", kHost, "/worlds", FakeReply::json(200, body));
    Result<std::vector<Realm>> got = list_realms(token);
    ASSERT_FALSE(got.ok()) << body;
    EXPECT_EQ(got.error().text(), "the Realms service did not return a server list");
  }
  // The element 5 is no object but still gives a record, made of defaults, so the positions in the
  // result match those in the reply.
  fake.reply("GET", kHost, "/worlds", FakeReply::json(200, R"({"servers":[5,{"id":1}]})"));
  Result<std::vector<Realm>> got = list_realms(token);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)[0].name, "<unnamed>");
  EXPECT_EQ((*got)[1].id, 1);
  // Here the request itself fails, and its text must come through in place of the message about
  // the list.
  fake.reply("GET", kHost, "/worlds", FakeReply::json(503, R"({"errorMsg":"later"})"));
  EXPECT_EQ(list_realms(token).error().text(), "Realms is busy or unavailable right now. (later)");
}

TEST_F(RealmsReading, GetRealmGivesThreeSlotsMembersAndFriendlyId) {
  FakeRealms realms(fake);
  FakeRealm r;
  r.id = 9;
  r.active_slot = 2;
  r.friendly_id = "abc123";
  r.players = json::parse(R"([{"uuid":"u1","name":"Alex","online":true},{"uuid":"u2"}])");
  // Only slot 2 is listed, so 1 and 3 must be filled with placeholders.
  r.slots = {FakeSlot(2)};
  r.slots[0].options = {{"slotName", "Second"}};
  realms.add(r);
  Result<RealmInfo> got = get_realm(token, 9);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->realm.id, 9);
  // True although two slots are placeholders: the flag asks whether the listed slots had numbers,
  // not whether there were three.
  EXPECT_TRUE(got->slots_read);
  EXPECT_EQ(got->friendly_id, "abc123");
  ASSERT_EQ(got->members.size(), 2u);
  EXPECT_EQ(got->members[0].name, "Alex");
  EXPECT_EQ(got->members[1].uuid, "u2");
  // Slot number n sits at index n - 1, whether it was read or filled in.
  for (int64_t n = 1; n <= 3; ++n) EXPECT_EQ(got->slots[static_cast<size_t>(n - 1)].slot_id, n);
  EXPECT_TRUE(got->slots[0].empty);
  EXPECT_FALSE(got->slots[0].active);
  EXPECT_FALSE(got->slots[1].empty);
  EXPECT_TRUE(got->slots[1].active);
  EXPECT_EQ(got->slots[1].slot_name, "Second");
  EXPECT_TRUE(got->slots[2].empty);
  EXPECT_EQ(fake.requests().back().path, "/worlds/9");
}

TEST_F(RealmsReading, GetRealmRecordsWhetherTheSlotsWereRead) {
  struct Case {
    std::string body;
    bool slots_read;
    // Index i stands for slot i + 1.
    std::vector<bool> empty;
  };
  // The first four bodies hold no slots array. In the fifth, slot 1 is read, yet the element
  // without a number makes the flag false. The text "2" and the float 1.0 are no integers, so
  // those slots stay placeholders. The empty array is the contrast: three placeholders again, but
  // the flag is true.
  const std::vector<Case> cases = {
      {"null", false, {true, true, true}},
      {"<html>down</html>", false, {true, true, true}},
      {R"({"activeSlot":1})", false, {true, true, true}},
      {R"({"slots":{"slotId":1}})", false, {true, true, true}},
      {R"({"slots":[{"slotId":1},{"options":"{}"}]})", false, {false, true, true}},
      {R"({"slots":[{"slotId":"2"}]})", false, {true, true, true}},
      {R"({"slots":[{"slotId":1.0}]})", false, {true, true, true}},
      {R"({"slots":[]})", true, {true, true, true}},
      // An unlisted number is still an empty placeholder; other numbers are dropped.
      {R"({"slots":[{"slotId":3},{"slotId":4}]})", true, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake.reply("GET", kHost, "/worlds/5", FakeReply::json(200, c.body));
    Result<RealmInfo> got = get_realm(token, 5);
    // The call succeeds even for null or a page that is not JSON, so a caller learns about unread
    // slots only from slots_read.
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->slots_read, c.slots_read);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got->slots[i].empty, c.empty[i]) << i;
      EXPECT_EQ(got->slots[i].slot_id, static_cast<int64_t>(i + 1));
    }
  }
}

TEST_F(RealmsReading, GetRealmTakesTheFirstOfTwoSlotsWithOneNumber) {
  // Slot 1 is listed twice and the active slot 3 not at all; the options are JSON inside a text,
  // hence the escaped quotes.
  fake.reply("GET", kHost, "/worlds/5", FakeReply::json(200, R"({"activeSlot":3,"slots":[
      {"slotId":1,"options":"{\"slotName\":\"first\"}"},{"slotId":1,"options":"{\"slotName\":\"second\"}"}]})"));
  Result<RealmInfo> got = get_realm(token, 5);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->slots[0].slot_name, "first");
  EXPECT_TRUE(got->slots[2].empty);
  EXPECT_TRUE(got->slots[2].active);  // the placeholder of the active slot
  EXPECT_TRUE(got->members.empty());
  EXPECT_EQ(got->friendly_id, std::nullopt);
}

TEST_F(RealmsReading, StateAndActiveSlot) {
  struct Case {
    std::string body;
    std::string state;
    std::optional<int64_t> active;
  };
  // An empty state is kept as sent, while a number or a null reply gives "UNKNOWN". The text "2"
  // is no active slot.
  const std::vector<Case> cases = {
      {R"({"state":"OPEN","activeSlot":2})", "OPEN", 2},
      {R"({"state":"","activeSlot":"2"})", "", std::nullopt},
      {R"({"state":3})", "UNKNOWN", std::nullopt},
      {"null", "UNKNOWN", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // This one reply serves both calls below, each of which sends its own GET to the same path.
    fake.reply("GET", kHost, "/worlds/4", FakeReply::json(200, c.body));
    Result<std::string> state = realm_state(token, 4);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(*state, c.state);
    Result<std::optional<int64_t>> active = active_slot(token, 4);
    ASSERT_TRUE(active.ok());
    EXPECT_EQ(*active, c.active);
  }
  // realm_state, active_slot and get_realm ask for the same path, so one failing reply is enough
  // to check that each passes the error on unchanged.
  fake.reply("GET", kHost, "/worlds/4", FakeReply::json(404, R"({"errorMsg":"gone"})"));
  EXPECT_EQ(realm_state(token, 4).error().text(), "Realms has no such Realm, slot or backup. (gone)");
  EXPECT_EQ(active_slot(token, 4).error().text(), "Realms has no such Realm, slot or backup. (gone)");
  EXPECT_EQ(get_realm(token, 4).error().text(), "Realms has no such Realm, slot or backup. (gone)");
}

}  // namespace
}  // namespace corvanel
