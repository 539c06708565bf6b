/*
 * Runs the upload command against a fake Realm and a temporary vault, and checks its answer, step
 * labels, requests, the slot's new content and the vault afterwards. The fixture gives Realm 3
 * three differing slots and puts one world, "wup", in the library. Tests alter the Realm or
 * replace single replies, then run the command with a sleeper that records waits instead of
 * sleeping. Request order is compared closely, because the player's world is protected only if the
 * copy is saved before the Realm is closed and overwritten.
 */
#include "commands/realm_upload.h"

#include <gtest/gtest.h>

#include "commands/test_overrides.h"
#include "mcworld/mcworld.h"
#include "testing/game_fixtures.h"
#include "testing/signed_in_realms.h"
#include "testing/vault_worlds.h"
#include "vault/imports.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeRealm;
using testing::FakeRealms;
using testing::FakeReply;
using testing::LevelFields;

const std::string kRealmsHost = "pocket.realms.minecraft.net";

// Gives success and failure one comparable form; the prefix keeps an error from passing as an
// answer.
std::string answer_text(const Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error().text(); }

// Fixture with the Realm, the vault world and helpers that reduce a run to plain lists of labels,
// requests and file names, which the tests compare whole.
class RealmUpload : public ::testing::Test, public testing::SignedInRealms {
 protected:
  // Slot 1 is the active one and has a world but no saved copy, slot 2 has a world with a saved
  // copy, and slot 3 is missing from the list. Together they cover each branch of the decision
  // about keeping the previous world.
  void SetUp() override {
    sign_in();
    FakeRealm realm = owned_realm(3, "Three");
    realm.state = "OPEN";
    realm.slots[1].options = {{"slotName", "Old"}};
    realm.slots[1].saved_world = archive("Old World", 11, "old chunks");
    realm.slots[2].listed = false;  // slot 3 holds no world
    realms.add(realm);
    testing::write_library_world(vault_root, "wup", LevelFields{.level_name = "Upload Me", .random_seed = 5},
                                 testing::meta_json(std::nullopt));
  }

  std::string archive(const std::string& name, int64_t seed, const std::string& payload) {
    const fs::path world = dir / "src" / name;
    // Removes what an earlier archive of the same name left behind, so its files cannot end up in
    // this one.
    fs::remove_all(world);
    testing::write_world_folder(world, LevelFields{.level_name = name, .random_seed = seed}, payload);
    const fs::path file = dir / "src" / (name + ".mcworld");
    EXPECT_TRUE(export_mcworld(world, file).ok());
    return testing::read_file(file);
  }

  // The world data of an archive's db file.
  std::string payload_of(const std::string& archive_bytes) {
    // Unpacks the archive and reads the one database file, so tests compare world content and not
    // archive bytes, which may differ for the same world. The output folder is emptied first, so a
    // second call in a test does not read the first one's data.
    const fs::path file = dir / "check.mcworld";
    const fs::path out = dir / "check";
    fs::remove_all(out);
    testing::write_file(file, archive_bytes);
    EXPECT_TRUE(import_mcworld(file, out).ok());
    return testing::read_file(out / "db" / "000001.ldb");
  }

  Vault vault() const { return Vault{vault_root, {}}; }
  // A failed listing reads as an empty vault.
  std::vector<LibraryWorld> library() {
    auto listed = list_library_worlds(vault());
    return listed.ok() ? *listed : std::vector<LibraryWorld>{};
  }
  // Also checks that each event is a step label, with `done` and `total` 0.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const ProgressPayload& p : app.progress()) {
      EXPECT_EQ(p.done, 0u);
      EXPECT_EQ(p.total, 0u);
      out.push_back(p.current);
    }
    return out;
  }
  // "METHOD host path" of every request, in order.
  std::vector<std::string> request_lines() {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(r.method + " " + r.host + r.path);
    return out;
  }
  // Directory order is unspecified, so this suits checks for no file or a single one; comparing
  // several names would need sorting.
  std::vector<std::string> exports() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(vault_root / "exports")) out.push_back(e.path().filename().string());
    return out;
  }

  RecordingProgress app;
};

// The full run: slot 2 is replaced while the Realm plays slot 1, so each optional step takes
// place.
TEST_F(RealmUpload, TheSlotsWorldIsKeptThenReplacedAndTheRealmPutBack) {
  EXPECT_EQ(answer_text(realm_upload_work(app, 3, 2, "wup", recording_sleeper())),
            "\"Upload Me\" is now on Three \u2014 its previous world was saved to your vault as \"Old World\"");
  // There is no waiting label, because the first look already finds the Realm closed.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Packing your world", "Saving the Realm's current world to your vault",
                                                "Closing the Realm", "Uploading", "Reopening the Realm",
                                                "Naming the world on the Realm",
                                                "Putting the Realm back on the world it was playing"}));
  const std::string r = kRealmsHost;
  // "/worlds/3" is read four times: for the slot's contents, for the active slot, for the state
  // after closing, and when the slot is named. The archive address is asked for twice, once to
  // learn whether a copy exists and once to fetch it. The last two requests share a path pattern
  // but differ in method: POST sets a slot's options, PUT switches the Realm to a slot.
  EXPECT_EQ(request_lines(),
            (std::vector<std::string>{"GET " + r + "/worlds", "GET " + r + "/worlds/3",
                                      "GET " + r + "/archive/download/world/3/2/latest", "GET " + r + "/worlds/3",
                                      "GET " + r + "/archive/download/world/3/2/latest",
                                      "GET download.fake.test/3/2", "PUT " + r + "/worlds/3/close",
                                      "GET " + r + "/worlds/3", "GET " + r + "/archive/upload/world/3/2",
                                      "POST upload.fake.test/3/2", "PUT " + r + "/worlds/3/open",
                                      "GET " + r + "/worlds/3", "POST " + r + "/worlds/3/slot/2",
                                      "PUT " + r + "/worlds/3/slot/1"}));
  // One look, so one interval was waited.
  EXPECT_EQ(*waits, std::vector<std::chrono::milliseconds>{kCloseLookInterval});

  const FakeRealm after = realms.realm(3);
  EXPECT_EQ(after.active_slot, 1);
  EXPECT_EQ(after.slots[1].options["slotName"], "Upload Me");
  // The slot held "old chunks" before, so this shows that the vault world's data arrived.
  EXPECT_EQ(payload_of(*after.slots[1].saved_world), "chunk data");
  ASSERT_EQ(library().size(), 2u);
  for (const LibraryWorld& w : library()) {
    EXPECT_EQ(w.source, "realm") << w.name;
    // Both worlds are marked as coming from a Realm, but the slot belongs to the uploaded one
    // only, although the saved copy was first imported as bound to it.
    EXPECT_EQ(w.realm_slot, w.id == "wup" ? std::optional<std::string>("3/2") : std::nullopt) << w.name;
  }
  // Neither the packed archive nor the downloaded copy is left behind.
  EXPECT_TRUE(exports().empty());
}

// Guards the order of packing and saving, and the dropped binding: with either wrong, the old copy
// could replace the edit in the vault or on the Realm.
TEST_F(RealmUpload, TheBoundWorldGoesUpAsEditedAndTheSlotsCopyBecomesAWorldOfItsOwn) {
  // The vault world is the slot's copy, edited since: the Realm still has the old content.
  ASSERT_TRUE(bind_realm_slot(vault(), "wup", 3, 2).ok());
  FakeRealm realm = realms.realm(3);
  realm.slots[1].saved_world = archive("Upload Me", 5, "before the edit");
  realms.add(realm);
  testing::write_file(vault_root / "library" / "wup" / "world" / "db" / "000001.ldb", "after the edit");

  EXPECT_EQ(answer_text(realm_upload_work(app, 3, 2, "wup", recording_sleeper())),
            "\"Upload Me\" is now on Three \u2014 its previous world was saved to your vault as \"Upload Me\"");
  // The edit must be both on the Realm and still in the vault.
  EXPECT_EQ(payload_of(*realms.realm(3).slots[1].saved_world), "after the edit");
  EXPECT_EQ(testing::read_file(vault_root / "library" / "wup" / "world" / "db" / "000001.ldb"), "after the edit");
  const std::vector<LibraryWorld> worlds = library();
  ASSERT_EQ(worlds.size(), 2u);
  // Both worlds have the same name, so the copy is picked out as the one whose id is not "wup".
  const LibraryWorld& copy = worlds[0].id == "wup" ? worlds[1] : worlds[0];
  EXPECT_EQ(testing::read_file(copy.world / "db" / "000001.ldb"), "before the edit");
  EXPECT_EQ(copy.realm_slot, std::nullopt);
}

// Three runs on one Realm: a world without a saved copy, a slot without a world, and the active
// slot chosen by default.
TEST_F(RealmUpload, WhatTheSlotHeldDecidesTheAnswer) {
  FakeRealm realm = realms.realm(3);
  realm.slots[1].saved_world.reset();
  realms.add(realm);
  EXPECT_EQ(answer_text(realm_upload_work(app, 3, 2, "wup", recording_sleeper())),
            "\"Upload Me\" is now on Three slot 2. Minecraft had no saved copy of what was there, so none could be kept.");
  fake.clear_log();
  EXPECT_EQ(answer_text(realm_upload_work(app, 3, 3, "wup", recording_sleeper())), "\"Upload Me\" is now on Three slot 3");
  // An empty slot has nothing to keep, so the service is not even asked about a copy.
  EXPECT_TRUE(fake.requests_to(kRealmsHost, "/archive/download/world/3/3/latest").empty());
  // Replacing the slot the Realm plays: no switch back.
  fake.clear_log();
  EXPECT_EQ(answer_text(realm_upload_work(app, 3, std::nullopt, "wup", recording_sleeper())),
            "\"Upload Me\" is now on Three slot 1. Minecraft had no saved copy of what was there, so none could be kept.");
  // Naming the slot and switching to it use the same path, so the method is what shows that no
  // switch was made.
  for (const auto& r : fake.requests_to(kRealmsHost, "/worlds/3/slot/1")) EXPECT_EQ(r.method, "POST");
}

// Two looks find the Realm still open and the third finds it closed. Only unsuccessful looks send
// a label, which gives 4s and 8s but no 12s, although three intervals were waited.
TEST_F(RealmUpload, ARealmThatClosesAtTheThirdLook) {
  FakeRealm realm = realms.realm(3);
  realm.looks_until_closed = 2;
  realms.add(realm);
  ASSERT_TRUE(realm_upload_work(app, 3, 2, "wup", recording_sleeper()).ok());
  const std::vector<std::string> sent = labels();
  const auto closing = std::find(sent.begin(), sent.end(), "Closing the Realm");
  ASSERT_NE(closing, sent.end());
  EXPECT_EQ(std::vector<std::string>(closing + 1, closing + 4),
            (std::vector<std::string>{"Waiting for the Realm to close (4s)", "Waiting for the Realm to close (8s)",
                                      "Uploading"}));
  EXPECT_EQ(waits->size(), 3u);
}

// Twenty looks of four seconds make 80 seconds, after which the run gives up.
TEST_F(RealmUpload, ARealmThatNeverClosesGetsNothingUploaded) {
  FakeRealm realm = realms.realm(3);
  realm.looks_until_closed = FakeRealm::kNeverCloses;
  realms.add(realm);
  EXPECT_EQ(answer_text(realm_upload_work(app, 3, 2, "wup", recording_sleeper())),
            "error: closing the Realm: the Realm did not close in time \u2014 try again in a minute");
  std::vector<std::string> waiting;
  for (const std::string& label : labels()) {
    if (label.starts_with("Waiting")) waiting.push_back(label);
  }
  ASSERT_EQ(waiting.size(), 20u);
  EXPECT_EQ(waiting.back(), "Waiting for the Realm to close (80s)");
  EXPECT_EQ(waits->size(), 20u);
  // The first request, and the one repeated after the tenth look.
  EXPECT_EQ(fake.requests_to(kRealmsHost, "/worlds/3/close").size(), 2u);
  EXPECT_TRUE(fake.requests_to(FakeRealms::kUploadHost, "/3/2").empty());
  // The packed archive remains because the run ends before the step that removes it; the
  // downloaded copy's archive is gone since its import succeeded.
  EXPECT_EQ(exports(), std::vector<std::string>{"upload-3-slot2.mcworld"});
  // The slot's copy was saved before anything on the Realm changed.
  EXPECT_EQ(library().size(), 2u);
}

// Each refusal is checked together with the exact requests made. Ownership and membership need the
// list of Realms, while an unknown world id is refused before the network is used.
TEST_F(RealmUpload, GuardsAnswerBeforeAnythingChanges) {
  FakeRealm theirs = owned_realm(4, "Theirs");
  theirs.owner_uuid = "someone-else";
  realms.add(theirs);
  FakeRealm unknown = owned_realm(6, "Unknown");
  // Without an owner id the ownership is unknown, which is refused just like a Realm of someone
  // else.
  unknown.owner_uuid = "";
  realms.add(unknown);
  const struct {
    int64_t realm;
    const char* id;
    const char* want;
    std::vector<std::string> requests;
  } cases[] = {
      {4, "wup", "error: only a Realm's owner can replace its world", {"GET " + kRealmsHost + "/worlds"}},
      {6, "wup", "error: only a Realm's owner can replace its world", {"GET " + kRealmsHost + "/worlds"}},
      {55, "wup", "error: that Realm is no longer on this account", {"GET " + kRealmsHost + "/worlds"}},
      {3, "nope", "error: no library world with id 'nope'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.realm);
    fake.clear_log();
    EXPECT_EQ(answer_text(realm_upload_work(app, c.realm, 2, c.id, recording_sleeper())), c.want);
    EXPECT_EQ(request_lines(), c.requests);
  }
  // Still only "wup": no refused run brought a copy into the vault.
  EXPECT_EQ(library().size(), 1u);
}

// The lookup of the copy fails after ownership was accepted. The run must stop there, since going
// on could overwrite a world that was never saved.
TEST_F(RealmUpload, AServiceThatCannotTellAboutTheCopyChangesNothing) {
  fake.reply("GET", kRealmsHost, "/archive/download/world/3/2/latest", FakeReply::json(503, R"({"errorMsg":"later"})"));
  EXPECT_EQ(answer_text(realm_upload_work(app, 3, 2, "wup", recording_sleeper())),
            "error: could not tell whether the Realm has a saved copy of slot 2, so nothing was changed: Realms is busy "
            "or unavailable right now. (later)");
  // Each request that changes a Realm uses another method, so GET alone means that nothing was
  // altered.
  for (const std::string& line : request_lines()) EXPECT_TRUE(line.starts_with("GET ")) << line;
  EXPECT_EQ(library().size(), 1u);
  EXPECT_TRUE(exports().empty());
  EXPECT_EQ(realms.realm(3).state, "OPEN");
}

// Slot 3 is not in the Realm's list but does have a saved copy, which would be lost if an unread
// list were taken to mean an empty slot.
TEST_F(RealmUpload, AnUnreadSlotListCountsAsAWorldToKeep) {
  FakeRealm realm = realms.realm(3);
  realm.slots[2].saved_world = archive("Hidden", 12, "hidden");
  realms.add(realm);
  // The reply leaves out the slot list. It also answers the looks after closing, so it must say
  // CLOSED for the run to get past the wait.
  fake.reply("GET", kRealmsHost, "/worlds/3", FakeReply::json(200, R"({"id":3,"state":"CLOSED","activeSlot":1})"));
  EXPECT_EQ(answer_text(realm_upload_work(app, 3, 3, "wup", recording_sleeper())),
            "\"Upload Me\" is now on Three \u2014 its previous world was saved to your vault as \"Hidden\"");
}

// A 405 reply to the POST makes the upload try again with PUT; a 500 does not, and ends in an
// error.
TEST_F(RealmUpload, UploadFailuresAndTheMethodFallback) {
  realms.set_upload_statuses(405, 200);
  ASSERT_TRUE(realm_upload_work(app, 3, 1, "wup", recording_sleeper()).ok());
  const auto posts = fake.requests_to(FakeRealms::kUploadHost, "/3/1");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[1].method, "PUT");

  // The fake would refuse both methods, but the checks below find a single upload request.
  realms.set_upload_statuses(500, 500);
  fake.clear_log();
  EXPECT_EQ(answer_text(realm_upload_work(app, 3, 1, "wup", recording_sleeper())),
            "error: uploading the world to the Realm: the upload failed with HTTP 500: upload refused");
  const std::vector<std::string> lines = request_lines();
  const auto upload = std::find(lines.begin(), lines.end(), "POST upload.fake.test/3/1");
  ASSERT_NE(upload, lines.end());
  // The Realm is reopened directly after the failed upload, and that is the last request: the slot
  // is neither renamed nor switched.
  EXPECT_EQ(*(upload + 1), "PUT " + kRealmsHost + "/worlds/3/open");
  EXPECT_EQ(upload + 2, lines.end());
}

// An empty level.dat can still be packed and uploaded but yields no name, so the slot gets the
// default one.
TEST_F(RealmUpload, AWorldWithoutANameNamesTheSlotWorld) {
  fs::remove(vault_root / "library" / "wup" / "world" / "level.dat");
  testing::write_file(vault_root / "library" / "wup" / "world" / "level.dat", "");
  ASSERT_TRUE(realm_upload_work(app, 3, 1, "wup", recording_sleeper()).ok());
  EXPECT_EQ(realms.realm(3).slots[0].options["slotName"], "World");
}

}  // namespace
}  // namespace corvanel
