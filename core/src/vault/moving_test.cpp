/*
 * Runs saves, put-aways, plays and state lookups on small worlds in a temporary folder, then
 * checks the result against what is on disk: records, backups, fingerprints and leftover folders.
 * MovingFixture gives a test a vault, a worlds folder and a made-up process list, and the tests
 * fill them with a game world, a library world or both. Stamps are passed in as fixed text, so the
 * names built from them can be checked exactly: "w" plus the stamp for a library world, "CN" plus
 * the stamp for a played folder. Tests of refusals mostly check that nothing was written, by
 * comparing tree snapshots or finding the library empty.
 */
#include "vault/moving.h"

#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "game/process_list.h"
#include "game/test_overrides.h"
#include "mcworld/mcworld.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "util/file_steps.h"
#include "util/test_overrides.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/layout.h"
#include "vault/meta.h"
#include "vault/test_overrides.h"
#include "vault/world_swap.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::read_file;
using testing::snapshot_tree;
using testing::TempDir;
using testing::world_dir;
using testing::write_file;
using testing::write_library_world;
using testing::write_world_folder;

// The order of the members matters: `vault` and `worlds` are built from `dir`, so `dir` must come
// first. The process list stays replaced for as long as the fixture lives, so a game really
// running on the machine does not decide the outcome.
struct MovingFixture {
  TempDir dir;
  Vault vault{dir / "vault", {}};
  fs::path worlds = dir / "game" / "minecraftWorlds";
  std::unique_ptr<ScopedProcessList> processes;

  // With the default empty list no game runs, which the moving calls need before they do anything.
  // A test of the running-game error passes process names instead.
  explicit MovingFixture(std::vector<std::string> running = {})
      : processes(std::make_unique<ScopedProcessList>(std::move(running))) {
    // The library folder exists from the start, because some tests call fs::is_empty on it after a
    // refused save, and that throws for a missing path.
    fs::create_directories(library_dir(vault.root));
  }

  // Name, seed and game type are fixed, so two worlds made here differ in content just by
  // `last_played` and `payload`. A test that needs a changed fingerprint must vary one of them.
  fs::path game_world(const std::string& name, int64_t last_played, const std::string& payload) {
    write_world_folder(worlds / name, LevelFields{.level_name = "Isle", .random_seed = 7,
                                                  .game_type = 0, .last_played = last_played},
                       payload);
    return worlds / name;
  }
};

// Both arguments are pasted in as raw JSON, so a caller can give null as well as a value. A folder
// name must bring its own quotes: R"("G")" gives "origin_folder":"G", while a bare G would make
// the record invalid.
std::string meta_with(const std::string& origin_folder, const std::string& source_last_played) {
  return R"({"origin_folder":)" + origin_folder + R"(,"origin":"local","source":"minecraft",)" +
         R"("source_last_played":)" + source_last_played +
         R"(,"synced_at":1,"size_bytes":10,"past_folders":[]})";
}

TEST(SaveState, ComparesLastPlayedWithTheMatchingWorld) {
  struct Case {
    const char* origin_folder;       // JSON
    const char* source_last_played;  // JSON
    std::optional<int64_t> live;
    SaveState expected;
  };
  // The recorded time is compared by order, not for equality: 99 against a live 100 is Changed,
  // while 101 is UpToDate. A missing recorded time means Changed when the live time is known, and
  // UpToDate when that is missing too. The pair -5 and -4 shows that negative times are compared
  // as ordinary numbers and not taken for "no time".
  const Case cases[] = {
      {R"("Other")", "100", 100, SaveState::NotInVault},
      {"null", "100", 100, SaveState::NotInVault},
      {R"("G")", "null", 100, SaveState::Changed},
      {R"("G")", "99", 100, SaveState::Changed},
      {R"("G")", "100", 100, SaveState::UpToDate},
      {R"("G")", "101", 100, SaveState::UpToDate},
      {R"("G")", "null", std::nullopt, SaveState::UpToDate},
      {R"("G")", "-5", -4, SaveState::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin_folder) + " " + c.source_last_played);
    MovingFixture f;
    // The copy's own level.dat says 5 in every case, far from the live 100, so the UpToDate cases
    // show that the answer comes from the record's `source_last_played`.
    write_library_world(f.vault.root, "w1", {.level_name = "A", .last_played = 5},
                        meta_with(c.origin_folder, c.source_last_played));
    auto state = save_state(f.vault, "G", c.live);
    ASSERT_TRUE(state.ok()) << state.error().text();
    EXPECT_EQ(*state, c.expected);
  }
}

TEST(SaveState, TheMostRecentlyPlayedMatchingWorldCounts) {
  MovingFixture f;
  write_library_world(f.vault.root, "older", {.level_name = "A", .last_played = 5}, meta_with(R"("G")", "50"));
  write_library_world(f.vault.root, "newer", {.level_name = "A", .last_played = 9}, meta_with(R"("G")", "200"));
  // Both worlds name "G", and they would answer differently for a live time of 100: "older"
  // recorded 50, which is Changed, and "newer" recorded 200, which is UpToDate. The pick goes by
  // the level.dat times, 9 over 5.
  EXPECT_EQ(*save_state(f.vault, "G", 100), SaveState::UpToDate);

  // The save replaces that same world.
  f.game_world("G", 300, "fresh");
  auto saved = save_world_into_vault(f.vault, f.worlds / "G", "G", "20260101-000000");
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(saved->id, "newer");
  // The world not picked keeps its record. If the lookup and the save chose differently, a folder
  // could be reported as changed right after it was saved.
  EXPECT_EQ(read_meta(f.vault.root, "older").source_last_played, 50);
}

// What a test can compare of a listed world.
std::string listed_form(const LibraryWorld& w) {
  // An absent time is written as -1, so it looks the same as a real -1; the worlds compared here
  // have no negative times. The path, `origin`, `source` and `past_folders` are left out, so a
  // difference in those would not show.
  return w.id + "|" + w.name + "|" + std::to_string(w.last_played.value_or(-1)) + "|" +
         std::to_string(w.size_bytes) + "|" + w.origin_folder.value_or("-") + "|" +
         std::to_string(w.source_last_played.value_or(-1)) + "|" + std::to_string(w.synced_at.value_or(-1));
}

std::vector<std::string> listed_forms(const std::vector<LibraryWorld>& library) {
  std::vector<std::string> out;
  for (const LibraryWorld& w : library) out.push_back(listed_form(w));
  return out;
}

TEST(SaveOverOneListing, TheKeptListingAndEachLookupMatchAFreshListing) {
  MovingFixture f;
  // Ties on last played, a world never played, and a world that belongs to game folder "G".
  write_library_world(f.vault.root, "b", {.level_name = "B", .last_played = 50});
  // "a" is written after "b" with the same time, so the listing has a tie to break. "N1" later
  // joins it at 50, which tests where a kept listing puts a new world among equals.
  write_library_world(f.vault.root, "a", {.level_name = "A", .last_played = 50});
  write_library_world(f.vault.root, "n", {.level_name = "Never"});
  write_library_world(f.vault.root, "g", {.level_name = "Isle", .last_played = 10}, meta_with(R"("G")", "10"));
  auto library = list_library_worlds(f.vault);
  ASSERT_TRUE(library.ok());

  // A new world played as long ago as two others, one played last, and a new copy of "g".
  const struct {
    const char* folder;
    int64_t last_played;
    const char* stamp;
  } saves[] = {{"N1", 50, "20260101-000001"}, {"N2", 900, "20260101-000002"}, {"G", 60, "20260101-000003"}};
  for (const auto& save : saves) {
    SCOPED_TRACE(save.folder);
    f.game_world(save.folder, save.last_played, save.folder);
    // Asked before the save, so both overloads must agree on worlds not yet saved too: "N1" and
    // "N2" belong to no library world, and "G" has 10 recorded against a live 60, which is
    // Changed.
    EXPECT_EQ(save_state(*library, save.folder, save.last_played),
              *save_state(f.vault, save.folder, save.last_played));
    auto saved = save_world_into_vault(f.vault, f.worlds / save.folder, save.folder, save.stamp, *library);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    auto fresh = list_library_worlds(f.vault);
    ASSERT_TRUE(fresh.ok());
    // The vectors are compared in order, so a saved world put at the wrong place in `library`
    // fails here even if its fields are right.
    EXPECT_EQ(listed_forms(*library), listed_forms(*fresh));
    // The kept listing must already carry the new `source_last_played`; otherwise a caller saving
    // many worlds over one listing would see this one as unsaved.
    EXPECT_EQ(save_state(*library, save.folder, save.last_played), SaveState::UpToDate);
  }
  // Four worlds were written at the start and "N1" and "N2" add two. "G" replaces the copy in "g"
  // and adds none, which gives 6.
  EXPECT_EQ(library->size(), 6u);

  // A lookup by id and a full listing must describe a world alike, so callers can use either one.
  for (const LibraryWorld& listed : *library) {
    auto found = find_library_world(f.vault, listed.id);
    ASSERT_TRUE(found.ok()) << listed.id;
    EXPECT_EQ(listed_form(*found), listed_form(listed));
  }
  // "absent" is a well-formed id that no world has. The other two would point at a nested path and
  // at the parent folder if joined to the library path, so they get an error of their own.
  const std::pair<std::string, std::string> misses[] = {
      {"absent", "no library world with id 'absent'"},
      {"a/b", "'a/b' is not a vault id"},
      {"..", "'..' is not a vault id"},
  };
  for (const auto& [id, text] : misses) {
    auto found = find_library_world(f.vault, id);
    ASSERT_FALSE(found.ok()) << id;
    EXPECT_EQ(found.error().text(), text);
  }
}

// The fingerprint of what an archive holds, unpacked into a scratch folder.
std::string archive_fingerprint_of(const fs::path& archive) {
  // Unpacking the archive gives a folder that world_fingerprint can read like any other world, and
  // shows that the backup can be imported again. The scratch folder lives until the fingerprint
  // has been taken.
  TempDir scratch;
  if (!import_mcworld(archive, scratch / "w").ok()) return "";
  return world_fingerprint(scratch / "w");
}

// The parameter chooses how the new copy takes the old one's place: true turns the exchange off,
// which leaves the way by separate renames. Results on disk must be the same both ways.
class SaveSwap : public ::testing::TestWithParam<bool> {};

TEST_P(SaveSwap, FirstSaveThenResaveUnchangedAndChanged) {
  // The override lasts as long as the object, so it is held in an optional at test scope. Made
  // inside the `if`, it would end before the first save.
  std::optional<ScopedSwapWithoutExchange> no_exchange;
  if (GetParam()) no_exchange.emplace();
  MovingFixture f;
  const fs::path game = f.game_world("Gf", 100, "first");

  auto first = save_world_into_vault(f.vault, game, "Gf", "20260101-000000");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->id, "w20260101-000000");
  EXPECT_EQ(first->origin, "local");
  EXPECT_EQ(first->source, "minecraft");
  EXPECT_EQ(first->origin_folder, "Gf");
  EXPECT_EQ(first->past_folders, std::vector<std::string>{"Gf"});
  EXPECT_EQ(first->source_last_played, 100);
  EXPECT_TRUE(first->synced_at.has_value());
  EXPECT_EQ(world_fingerprint(first->world), world_fingerprint(game));
  // A first save makes a backup at once. That is why the next two saves add none: the content they
  // replace is already held by this archive.
  EXPECT_EQ(list_backups(f.vault, first->id).size(), 1u);
  EXPECT_FALSE(fs::exists(staged_world_dir(first->world.parent_path())));
  EXPECT_EQ(*save_state(f.vault, "Gf", 100), SaveState::UpToDate);

  // Unchanged: the copy is replaced, but the backup already holds this content.
  auto again = save_world_into_vault(f.vault, game, "Gf", "20260101-000001");
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(list_backups(f.vault, first->id).size(), 1u);

  // Changed: the copy holds the new content, the old one stays in the newest backup (no second
  // backup of the same content), and nothing is left over.
  const std::string old_fingerprint = world_fingerprint(first->world);
  write_world_folder(game, {.level_name = "Isle", .random_seed = 7, .last_played = 150}, "second");
  auto changed = save_world_into_vault(f.vault, game, "Gf", "20260101-000002");
  ASSERT_TRUE(changed.ok()) << changed.error().text();
  EXPECT_EQ(changed->id, first->id);
  EXPECT_EQ(changed->source_last_played, 150);
  const std::string world_fingerprint_second = world_fingerprint(game);
  EXPECT_EQ(world_fingerprint(changed->world), world_fingerprint_second);
  auto backups = list_backups(f.vault, first->id);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(archive_fingerprint_of(backups[0].path), old_fingerprint);
  // The record's size must follow the new content and agree with the world the save returned, not
  // keep the figure of the first save.
  EXPECT_EQ(read_meta(f.vault.root, first->id).size_bytes, changed->size_bytes);
  for (const char* leftover : {"world.new", "world.old"}) {
    EXPECT_FALSE(fs::exists(first->world.parent_path() / leftover)) << leftover;
  }

  // The next change backs up the content the vault held.
  write_world_folder(game, {.level_name = "Isle", .random_seed = 7, .last_played = 160}, "third");
  // At this point the vault holds "second", which no archive has yet, so replacing it with "third"
  // makes a second backup. That backup takes the stamp of the save that displaced it,
  // 20260101-000003, and is listed first although its content is from the save before.
  ASSERT_TRUE(save_world_into_vault(f.vault, game, "Gf", "20260101-000003").ok());
  backups = list_backups(f.vault, first->id);
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0].name, "20260101-000003");
  EXPECT_EQ(archive_fingerprint_of(backups[0].path), world_fingerprint_second);
}

INSTANTIATE_TEST_SUITE_P(ExchangeOrRenames, SaveSwap, ::testing::Bool());

TEST(SaveWorld, RefusesFoldersWithoutALevelDatFile) {
  // The second round makes level.dat a folder, which a plain test for existence would let through.
  for (bool level_dat_is_folder : {false, true}) {
    MovingFixture f;
    const fs::path game = f.worlds / "G";
    write_file(game / "db" / "x", "data");
    if (level_dat_is_folder) fs::create_directories(game / "level.dat");
    auto saved = save_world_into_vault(f.vault, game, "G", "20260101-000000");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().text(), display_path(game) + " is not a world folder");
    EXPECT_TRUE(fs::is_empty(library_dir(f.vault.root)));
  }
}

TEST(SaveWorld, AnUnreadableLevelDatIsSavedWithoutLastPlayed) {
  MovingFixture f;
  const fs::path game = f.worlds / "G";
  write_file(game / "level.dat", "not nbt");
  write_file(game / "db" / "x", "data");
  auto saved = save_world_into_vault(f.vault, game, "G", "20260101-000000");
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(saved->source_last_played, std::nullopt);
  // The raw file is read because a parsed record might not tell a null from a missing key. The
  // time is written as an explicit null, not as a made-up number.
  EXPECT_NE(read_file(meta_path(f.vault.root, saved->id)).find("\"source_last_played\": null"),
            std::string::npos);
  // With no recorded time and a known live time of 5 the world counts as Changed, so a world saved
  // this way is offered for saving again once its level.dat can be read.
  EXPECT_EQ(*save_state(f.vault, "G", 5), SaveState::Changed);
}

TEST(SaveWorld, AnImportedWorldKeepsItsOriginAndClearsItsLeftovers) {
  MovingFixture f;
  f.game_world("G", 100, "played");
  write_library_world(f.vault.root, "w1", {.level_name = "Isle", .last_played = 90},
                      R"({"origin_folder":"G","origin":"imported","source":"file","past_folders":["G"]})");
  const fs::path folder = library_dir(f.vault.root) / "w1";
  // Both leftovers of a stopped replacement are set up at once, beside a whole "world". The staged
  // copy can simply go, but "world.old" may be the last place its content exists.
  write_file(folder / "world.new" / "stale", "x");
  write_file(folder / "world.old" / "level.dat", "stale");
  // Taken before the save, because the save removes this folder and the content can then be looked
  // for among the backups alone.
  const std::string replaced = world_fingerprint(folder / "world.old");
  // A listing beside a save leaves them alone; only the save clears them.
  ASSERT_TRUE(list_library_worlds(f.vault).ok());
  EXPECT_TRUE(fs::exists(folder / "world.new") && fs::exists(folder / "world.old"));

  auto saved = save_world_into_vault(f.vault, f.worlds / "G", "G", "20260101-000000");
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  // A save sets `source` to "minecraft" but keeps `origin`, so the record still tells that the
  // world was first imported. "G" was already in `past_folders` and is not listed twice.
  EXPECT_EQ(saved->origin, "imported");
  EXPECT_EQ(saved->source, "minecraft");
  EXPECT_EQ(saved->past_folders, std::vector<std::string>{"G"});
  EXPECT_FALSE(fs::exists(folder / "world.new"));
  // No backup held the old copy, so it became one before it went.
  EXPECT_FALSE(fs::exists(folder / "world.old"));
  std::vector<std::string> backed_up;
  for (const BackupFile& backup : list_backups(f.vault, "w1")) backed_up.push_back(archive_fingerprint(backup.path));
  // The test looks for the content among the backups and does not count them, because the copy
  // that this save replaced may have a backup of its own.
  EXPECT_NE(std::find(backed_up.begin(), backed_up.end(), replaced), backed_up.end());
}

TEST(SaveWorld, AReplacementStoppedBetweenItsRenamesIsRolledBackAndSavedAgain) {
  MovingFixture f;
  const fs::path game = f.game_world("G", 100, "first");
  auto first = save_world_into_vault(f.vault, game, "G", "20260101-000000");
  ASSERT_TRUE(first.ok());
  const fs::path folder = first->world.parent_path();
  const std::string old_content = world_fingerprint(first->world);
  // The state a crash leaves between "world -> world.old" and "world.new -> world".
  fs::rename(folder / "world", folder / "world.old");
  // The staged copy has content of its own, so the fingerprint below tells a roll back to
  // "world.old" from a roll forward to this half-made world.
  write_world_folder(folder / "world.new", {.level_name = "Isle"}, "half");

  auto listed = find_library_world(f.vault, first->id);
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  EXPECT_EQ(world_fingerprint(listed->world), old_content);
  EXPECT_EQ(listed->origin_folder, "G");

  write_world_folder(game, {.level_name = "Isle", .last_played = 120}, "second");
  auto saved = save_world_into_vault(f.vault, game, "G", "20260101-000001");
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(saved->id, first->id);
  EXPECT_EQ(world_fingerprint(saved->world), world_fingerprint(game));
  // Had the stopped world not been found as the one belonging to "G", the save would have made a
  // second world named after the new stamp.
  EXPECT_EQ(list_library_worlds(f.vault)->size(), 1u);
}

TEST(PutAway, RemovesTheGameFolderAndClearsItsOrigin) {
  MovingFixture f;
  const fs::path game = f.game_world("G", 100, "content");
  // Taken now because the game folder is gone once the put-away succeeds, and the vault copy must
  // still be compared with it.
  const std::string content = world_fingerprint(game);
  auto put = put_away_world(f.vault, game, "G", "20260101-000000");
  ASSERT_TRUE(put.ok()) << put.error().text();
  EXPECT_FALSE(fs::exists(game));
  EXPECT_TRUE(fs::is_empty(f.worlds)) << "nothing set aside is left";
  EXPECT_EQ(put->origin_folder, std::nullopt);
  EXPECT_EQ(put->past_folders, std::vector<std::string>{"G"});
  EXPECT_EQ(world_fingerprint(put->world), content);
  // The content is in the vault, but a world belongs to a folder through `origin_folder`, which is
  // now cleared. A new game folder named "G" would therefore be saved as a world of its own;
  // `past_folders` keeps the old name as a record.
  EXPECT_EQ(*save_state(f.vault, "G", 100), SaveState::NotInVault);
}

// The world set aside lies one level down in a run folder of a fixed-length name, so no folder
// the game lists holds it while it is taken apart, and every folder name fits.
TEST(PutAway, SetsTheWorldAsideWhereTheGameDoesNotListItWhateverTheLengthOfItsName) {
  // A folder name of NAME_MAX bytes has no room for an added prefix or suffix, so setting the
  // world aside under a longer name would fail. Inside a run folder it can keep its own name.
  for (const size_t length : {size_t{1}, size_t{230}, size_t{NAME_MAX}}) {
    SCOPED_TRACE(length);
    MovingFixture f;
    const std::string folder(length, 'G');
    const fs::path game = f.game_world(folder, 100, "content");
    std::vector<fs::path> listed_at_removal;
    std::vector<fs::path> set_aside;
    ScopedSourceRemovalWatch watch([&](const fs::path&) {
      // The callback can run more than once during a removal, so it stops looking after the first
      // sighting; by a later call level.dat may already be gone.
      if (!set_aside.empty()) return;
      for (const auto& entry : fs::directory_iterator(f.worlds)) {
        // A direct child of the worlds folder with a level.dat is what the game would list as a
        // world. The line after looks one level deeper, where the world should be.
        if (fs::exists(entry.path() / "level.dat")) listed_at_removal.push_back(entry.path());
        if (fs::exists(entry.path() / folder / "level.dat")) set_aside.push_back(entry.path() / folder);
      }
    });
    auto put = put_away_world(f.vault, game, folder, "20260101-000000");
    ASSERT_TRUE(put.ok()) << put.error().text();
    EXPECT_EQ(listed_at_removal, std::vector<fs::path>{});
    ASSERT_EQ(set_aside.size(), 1u);
    EXPECT_TRUE(set_aside[0].parent_path().filename().string().starts_with(".corvanel-removing."));
    EXPECT_TRUE(fs::is_empty(f.worlds));
    EXPECT_EQ(put->origin_folder, std::nullopt);
  }
}

// Another program that knows no run folder's lock may put the world back while it is set aside:
// then it is the game's again, and the put-away fails and leaves it recorded as the game's.
TEST(PutAway, FailsWhenAnotherProgramPutTheWorldBack) {
  MovingFixture f;
  const fs::path game = f.game_world("G", 100, "content");
  ScopedSourceRemovalWatch watch([&](const fs::path& source) {
    // The game path is free at this moment, because the world has been moved aside, so the rename
    // succeeds. The two conditions pick the set-aside world itself, and after the move `source` no
    // longer holds a level.dat.
    if (source.filename() == "G" && fs::exists(source / "level.dat")) fs::rename(source, game);
  });
  auto put = put_away_world(f.vault, game, "G", "20260101-000000");
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error().text(),
            "removing source " + display_path(game) + ": another program moved it meanwhile, so it was not put away");
  EXPECT_TRUE(fs::is_regular_file(game / "level.dat"));
  EXPECT_EQ(std::distance(fs::directory_iterator(f.worlds), fs::directory_iterator()), 1);
  // `origin_folder` may be cleared only once the game folder is really gone. Here it came back, so
  // the record must still name it, or the next save would make a duplicate.
  EXPECT_EQ(read_meta(f.vault.root, list_library_worlds(f.vault)->front().id).origin_folder, "G");
}

// A first save whose first backup cannot be made takes back everything it made, so the library
// shows what it showed before and the repeat makes one library world, not a second.
TEST(SaveWorld, AFirstSaveThatCannotBackUpLeavesNothingAndTheRepeatMakesOneWorld) {
  MovingFixture f;
  const fs::path game = f.game_world("G", 100, "content");
  // A plain file at this path makes creating the backups folder fail, also for root, for whom
  // taking away permissions would have no effect.
  write_file(f.vault.root / "backups", "a file where the backups folder belongs");
  // put_away_world has a single signature, which fixes the type of the list's elements and so
  // picks the four-parameter overload of save_world_into_vault. The second round uses the same
  // stamp and starts from the empty library that the first must leave.
  for (auto step : {&save_world_into_vault, &put_away_world}) {
    auto failed = step(f.vault, game, "G", "20260101-000000");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(snapshot_tree(f.vault.root / "library"), testing::TreeSnapshot{});
    EXPECT_TRUE(fs::exists(game / "level.dat"));
  }
  fs::remove(f.vault.root / "backups");
  ASSERT_TRUE(save_world_into_vault(f.vault, game, "G", "20260101-000001").ok());
  EXPECT_EQ(list_library_worlds(f.vault)->size(), 1u);
}

TEST(PutAway, RefusesAWorldWithALinkOrSpecialFileBeforeAnythingChanges) {
  struct Case {
    const char* what;
    // The change is made to a world already written by the fixture, and the returned path is the
    // one the error must name: the link itself, not its target or the folder above it.
    std::function<fs::path(MovingFixture&, const fs::path& game)>  // makes the case; gives the path refused
        make;
  };
  const std::vector<Case> cases = {
      {"db is a link to another disk", [](MovingFixture& f, const fs::path& game) {
         fs::rename(game / "db", f.dir / "other-disk");
         fs::create_directory_symlink(f.dir / "other-disk", game / "db");
         return game / "db";
       }},
      {"the game folder links into a library world", [](MovingFixture& f, const fs::path& game) {
         // Following this link would save a library world as if it were the game's, and then
         // remove files from the vault.
         fs::remove_all(game);
         fs::create_directory_symlink(f.vault.root / "library" / "w1" / "world", game);
         return game;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovingFixture f;
    write_library_world(f.vault.root, "w1", {.level_name = "Kept"}, R"({"origin": "local"})");
    const fs::path game = f.game_world("G", 100, "content");
    const fs::path refused = c.make(f, game);
    // Taken after `make`, so the link is part of the state that must survive unchanged.
    const auto game_before = snapshot_tree(f.worlds);
    const auto vault_before = snapshot_tree(f.vault.root);
    auto put = put_away_world(f.vault, game, "G", "20260101-000000");
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(put.error().text(), refused.string() + " is a link or a special file, so nothing was changed");
    EXPECT_EQ(snapshot_tree(f.worlds), game_before);
    EXPECT_EQ(snapshot_tree(f.vault.root), vault_before);
    EXPECT_TRUE(fs::is_regular_file(f.vault.root / "library" / "w1" / "world" / "level.dat"));
  }
}

TEST(SaveWorld, RefusesNamesAnArchiveCannotHoldBeforeCopying) {
  // The first name is a byte that is not valid UTF-8; the second holds a real backslash, a
  // separator on some systems. Both can be file names on Linux, so a game folder can contain them.
  for (const char* bad : {"\xff.txt", "x\\y.txt"}) {
    SCOPED_TRACE(bad);
    MovingFixture f;
    const fs::path game = f.game_world("G", 100, "content");
    write_file(game / bad, "one");
    auto saved = save_world_into_vault(f.vault, game, "G", "20260101-000000");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().text(),
              display_path(game / bad) + " has a name that a .mcworld archive cannot hold, so nothing was changed");
    EXPECT_TRUE(fs::is_empty(library_dir(f.vault.root)));
    EXPECT_TRUE(fs::exists(game / bad));
  }
}

TEST(Play, TwiceInOneSecondFailsAndInTwoSecondsMakesTwoFolders) {
  MovingFixture f;
  write_library_world(f.vault.root, "w1", {.level_name = "Isle", .last_played = 90},
                      R"({"origin_folder":null,"origin":"imported","source":"file","source_last_played":90,)"
                      R"("synced_at":77,"size_bytes":123,"past_folders":["Old"]})");
  auto first = play_world(f.vault, "w1", f.worlds, "20260101-000000");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(*first, f.worlds / "CN20260101-000000");
  EXPECT_EQ(world_fingerprint(*first), world_fingerprint(world_dir(f.vault.root, "w1")));

  // The folder name comes from the stamp alone, so the same stamp leads to the same path. The play
  // must refuse it and not write into a world that may have been played since.
  auto same_second = play_world(f.vault, "w1", f.worlds, "20260101-000000");
  ASSERT_FALSE(same_second.ok());
  EXPECT_EQ(same_second.error().text(), display_path(*first) + " already exists");

  ASSERT_TRUE(play_world(f.vault, "w1", f.worlds, "20260101-000001").ok());
  const Meta meta = read_meta(f.vault.root, "w1");
  EXPECT_EQ(meta.past_folders,
            (std::vector<std::string>{"Old", "CN20260101-000000", "CN20260101-000001"}));
  EXPECT_EQ(meta.origin_folder, "CN20260101-000001");
  EXPECT_EQ(meta.source, "minecraft");
  EXPECT_EQ(meta.synced_at, 77);
  // The recorded 123 is not the real size of this small world, so finding it again shows that
  // playing leaves the saved figures alone. It changes the folder names and the source.
  EXPECT_EQ(meta.size_bytes, 123u);
  EXPECT_EQ(meta.source_last_played, 90);
  // Nothing is left where the copies were made.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / "game"), fs::directory_iterator()), 1);

  auto missing = play_world(f.vault, "nope", f.worlds, "20260101-000002");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "no library world with id 'nope'");
}

TEST(Play, IntoAWorldsFolderWhoseParentIsReadOnly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder, so the parent cannot be made read-only";
  MovingFixture f;
  write_library_world(f.vault.root, "w1", {.level_name = "Isle", .last_played = 90});
  fs::create_directories(f.worlds);
  fs::permissions(f.worlds.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
  auto played = play_world(f.vault, "w1", f.worlds, "20260101-000000");
  // Write permission is given back before the first ASSERT, which would return from the test on
  // failure and leave behind a folder that cannot be cleaned up.
  fs::permissions(f.worlds.parent_path(), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_TRUE(played.ok()) << played.error().text();
  EXPECT_TRUE(fs::is_regular_file(*played / "level.dat"));
  // With the parent closed to new entries the copy has to be made inside the worlds folder, so
  // this is where a leftover run folder would show beside the played world.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.worlds), fs::directory_iterator()), 1);
}

TEST(MovingWhileTheGameRuns, NothingIsReadOrWritten) {
  const std::string expected =
      "Minecraft is running (Minecraft.Windows.exe) — close the game before moving world data";
  for (const char* operation : {"save", "put-away", "play"}) {
    SCOPED_TRACE(operation);
    // "bash" comes first so that the check has to look past a process that is not the game; the
    // error names just the one that matched.
    MovingFixture f({"bash", "Minecraft.Windows.exe"});
    const fs::path game = f.game_world("G", 100, "live");
    // The record says 50 while the game world was played at 100, so a save would have had
    // something to replace, and the unchanged snapshots mean more than that there was nothing to
    // do.
    write_library_world(f.vault.root, "w1", {.level_name = "Isle"}, meta_with(R"("G")", "50"));
    const auto vault_before = snapshot_tree(f.vault.root);
    const auto game_before = snapshot_tree(f.dir / "game");

    // The calls return different Result types, so their errors are gathered in one Status. It
    // starts as ok, so a call that wrongly succeeds fails the check below.
    Status result = ok_status();
    const std::string op = operation;
    if (op == "save") {
      if (auto r = save_world_into_vault(f.vault, game, "G", "20260101-000000"); !r.ok()) result = r.error();
    } else if (op == "put-away") {
      if (auto r = put_away_world(f.vault, game, "G", "20260101-000000"); !r.ok()) result = r.error();
    } else {
      if (auto r = play_world(f.vault, "w1", f.worlds, "20260101-000000"); !r.ok()) result = r.error();
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), expected);
    EXPECT_EQ(snapshot_tree(f.vault.root), vault_before);
    EXPECT_EQ(snapshot_tree(f.dir / "game"), game_before);
  }
}

}  // namespace
}  // namespace corvanel
