/*
 * Asks realm_detail_work for a Realm by id against a fake Realms service and checks the JSON it
 * returns. SetUp signs in, writes one local world and registers two Realms: 7, whose slots meet a
 * matching local world, an older saved copy and a gap in the reply, and 8, whose slots take
 * pictures from the service and have no copies that can be compared. stored_is_older_world has a
 * table test of its own, without the fixture.
 */
#include "views/realm_detail.h"

#include <gtest/gtest.h>

#include "testing/base64_encode.h"
#include "testing/game_fixtures.h"
#include "testing/signed_in_realms.h"
#include "testing/vault_worlds.h"

namespace corvanel {
namespace {

using nlohmann::json;
using testing::base64url_encode;
using testing::FakeRealm;
using testing::FakeReply;
using testing::FakeSlot;

const std::string kRealmsHost = "pocket.realms.minecraft.net";

// A download token whose payload names these (ref, packId) pairs as resource packs.
std::string token_naming(const std::vector<std::pair<std::string, std::string>>& packs) {
  // The packs go into the payload, the middle of three dot-separated parts. The outer parts are
  // bare letters, so only code that takes the payload and leaves the rest alone can read this
  // token.
  json list = json::array();
  for (const auto& [ref, id] : packs) list.push_back({{"ref", ref}, {"packId", id}});
  return "h." + base64url_encode(json({{"resourcePacks", list}}).dump()) + ".s";
}

FakeSlot slot(int64_t id, json options, std::optional<int64_t> seed = std::nullopt) {
  FakeSlot s(id);
  s.options = std::move(options);
  // The game rule beside the seed shows that the two are told apart: the slot comes out with
  // "seed":"42" and a single rule, keep inventory.
  if (seed) s.settings = json::array({{{"name", "RandomSeed"}, {"value", *seed}}, {{"name", "keepinventory"}, {"value", true}}});
  return s;
}

json packs_option(std::vector<std::string> ids) { return {{"resourcePacks", ids}, {"behaviorPacks", json::array()}}; }

std::vector<std::string> keys(const json& object) {
  // nlohmann::json keeps object keys sorted by default, so the names come out alphabetically
  // whatever order the view sets them in.
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

class RealmDetailView : public ::testing::Test, public testing::SignedInRealms {
 protected:
  void SetUp() override {
    sign_in();
    // A local world with the seed of slot 1: its picture and its pack history name that slot.
    const auto world = testing::gdk_worlds_dir(folders) / "castle";
    testing::write_world_folder(world, testing::LevelFields{.level_name = "Castle", .random_seed = 42});
    testing::write_file(world / "world_icon.jpeg", "JPEG");
    testing::write_file(world / "world_resource_pack_history.json",
                        R"({"packs":[{"name":"Castle Pack","uuid":"0a1b-2c3d"}]})");

    FakeRealm realm = owned_realm(7, "Seven");
    // The second player has nothing but a uuid, so the answer must fill in the name "Player",
    // offline, and null for the role and the last login.
    realm.players = json::array({{{"uuid", "u1"}, {"name", "Ann"}, {"role", "OPERATOR"}, {"online", true},
                                  {"lastLogin", 1700000000}},
                                 {{"uuid", "u2"}}});
    // "0A1B-2C3D" here, "0a1b-2c3d" in the history and "0a1b2c3d" in the token reduce to one id,
    // which gives both the pack's name and a copy that is not older.
    FakeSlot home = slot(1, {{"slotName", "Home"}, {"enabledPacks", packs_option({"0A1B-2C3D"})}}, 42);
    home.saved_world = "saved";
    home.download_token = token_naming({{"0a1b2c3d", "0a1b2c3d"}});  // the same packs, written otherwise
    // "ffff" enabled against "eeee" in the token makes the saved copy an older world. The picture
    // answers 500, so the icon must be null while the rest of the slot still comes through.
    FakeSlot older = slot(2, {{"enabledPacks", packs_option({"ffff"})},
                              {"worldTemplateImage", realms.serve_picture("broken", FakeReply::typed(500, "no", "text/plain"))}});
    older.saved_world = "saved";
    older.download_token = token_naming({{"eeee", "eeee"}});
    realm.slots = {home, older};  // slot 3 is not in the reply: an empty slot
    realms.add(realm);

    // No slot of this Realm has a seed, so the castle world matches none of them and a picture can
    // come from the service alone.
    FakeRealm other = owned_realm(8, "Eight");
    FakeSlot never_saved = slot(1, {{"slotName", "Fresh"}, {"enabledPacks", packs_option({"a"})},
                                    {"worldTemplateImage", realms.serve_picture("webp", FakeReply::typed(200, "W", "image/webp"))}});
    FakeSlot no_token_packs = slot(2, {{"enabledPacks", packs_option({"a"})},
                                       {"worldTemplateImage", realms.serve_picture("plain", FakeReply::typed(200, "P", ""))}});
    no_token_packs.saved_world = "saved";
    other.slots = {never_saved, no_token_packs, FakeSlot(3)};
    realms.add(other);
  }
};

TEST_F(RealmDetailView, SlotsShowTheirWorldsCopiesPacksAndPictures) {
  Result<json> detail = realm_detail_work(7);
  ASSERT_TRUE(detail.ok()) << detail.error().text();
  EXPECT_EQ(keys(*detail), (std::vector<std::string>{"expired", "id", "max_players", "name", "players", "product",
                                                     "slots", "state", "subscription"}));
  EXPECT_EQ((*detail)["product"], nullptr);
  EXPECT_EQ((*detail)["subscription"], "active");
  EXPECT_EQ((*detail)["players"].dump(),
            R"([{"last_login":1700000000,"name":"Ann","online":true,"role":"OPERATOR"},)"
            R"({"last_login":null,"name":"Player","online":false,"role":null}])");

  const json& slots = (*detail)["slots"];
  ASSERT_EQ(slots.size(), 3u);
  // The whole slot is compared as text, so adding, dropping or renaming a field breaks this check.
  // The icon is the castle world's file, found through seed 42: the bytes "JPEG" are SlBFRw== in
  // base64.
  EXPECT_EQ(slots[0].dump(),
            R"({"active":true,"can_backup":true,"difficulty":null,"empty":false,"game_mode":null,"hardcore":false,)"
            R"("icon":"data:image/jpeg;base64,SlBFRw==","name":"Home",)"
            R"("packs":[{"icon":null,"installed":true,"name":"Castle Pack"}],)"
            R"("rules":[["Keep inventory","on"]],"seed":"42","slot_id":1,"stored_is_older_world":false})");
  // Slot 2 has no name, no seed and a pack nothing local knows, hence "Unnamed world" and
  // "Add-on".
  const struct {
    size_t index;
    const char* name;
    bool empty, can_backup;
    json older, icon, packs;
  } cases[] = {
      {1, "Unnamed world", false, true, true, nullptr, json::parse(R"([{"icon":null,"installed":false,"name":"Add-on"}])")},
      {2, "Unnamed world", true, false, nullptr, nullptr, json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const json& s = slots[c.index];
    EXPECT_EQ(s["name"], c.name);
    EXPECT_EQ(s["empty"], c.empty);
    EXPECT_EQ(s["can_backup"], c.can_backup);
    EXPECT_EQ(s["stored_is_older_world"], c.older);
    EXPECT_EQ(s["icon"], c.icon);
    EXPECT_EQ(s["packs"], c.packs);
    EXPECT_EQ(s["active"], false);
  }
  // The empty slot's copy is not asked for; the others' are, each once.
  EXPECT_TRUE(fake.requests_to(kRealmsHost, "/archive/download/world/7/3/latest").empty());
  EXPECT_EQ(fake.requests_to(kRealmsHost, "/archive/download/world/7/1/latest").size(), 1u);
}

TEST_F(RealmDetailView, CopiesThatCannotBeComparedAndPicturesFromTheService) {
  Result<json> detail = realm_detail_work(8);
  ASSERT_TRUE(detail.ok()) << detail.error().text();
  const json& slots = (*detail)["slots"];
  const struct {
    size_t index;
    bool can_backup;
    json icon;
  } cases[] = {
      {0, false, "data:image/webp;base64,Vw=="},  // never saved: no copy to compare
      {1, true, "data:image/png;base64,UA=="},    // the copy's token names no packs; no type: PNG
      {2, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(slots[c.index]["can_backup"], c.can_backup);
    EXPECT_EQ(slots[c.index]["stored_is_older_world"], nullptr);
    EXPECT_EQ(slots[c.index]["icon"], c.icon);
  }
}

// The ids are compared as sets: {"a", "b"} equals {"B", "a", "A"} despite the order, the case and
// the repeat. An empty list on either side gives no answer rather than a difference.
TEST(StoredIsOlderWorld, ComparesPackIdsInOneForm) {
  const struct {
    std::vector<std::string> saved, slot;
    std::optional<bool> want;
  } cases[] = {
      {{"0a1b2c3d"}, {"0A1B-2C3D"}, false},
      {{"a", "b"}, {"B", "a", "A"}, false},
      {{"a"}, {"b"}, true},
      {{}, {"a"}, std::nullopt},
      {{"a"}, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_is_older_world(c.saved, c.slot), c.want);
}

TEST_F(RealmDetailView, FailuresOfTheSignInAndTheRealmAreTheAnswer) {
  // Realm 99 was not registered, so the fake has no route for it. Realm 7 does exist, so after
  // sign_out its error can come from the missing sign-in alone.
  EXPECT_EQ(realm_detail_work(99).error().text(), "Realms has no such Realm, slot or backup. (no route)");
  sign_out();
  EXPECT_EQ(realm_detail_work(7).error().text(), "not signed in");
}

}  // namespace
}  // namespace corvanel
