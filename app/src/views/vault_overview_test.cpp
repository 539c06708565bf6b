/*
 * Checks the overview from its small rules up to the whole command. The first tests call the saved
 * rule, the backup labels and the group totals directly on values made in memory. The OverviewTest
 * cases build game and vault folders in a temporary home, run overview_work on them and compare
 * the lists, labels, pictures and totals it gives. The last one compares whole replies as JSON
 * text, to show that the order in which the per-world steps run leaves no trace in the result.
 */
#include "views/vault_overview.h"

#include <gtest/gtest.h>

#include <clocale>

#include "commands/parallel_loop.h"
#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "views/vault_overview_json.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::meta_json;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;

// Fills just the id and the members that tie a copy to a game folder; the rest keep their
// defaults. Past folders can be given so that a case can show they have no say in the saved rule.
LibraryWorld library_world(std::string id, std::optional<std::string> origin_folder,
                           std::optional<int64_t> source_last_played, std::vector<std::string> past = {}) {
  LibraryWorld world;
  world.id = std::move(id);
  world.origin_folder = std::move(origin_folder);
  world.source_last_played = source_last_played;
  world.past_folders = std::move(past);
  return world;
}

// The order of the list is part of the test: "newer" stands before "older" for the same folder.
// Castle played at 101 is later than the 100 of the first copy, so it counts as played since,
// although the 500 of the second would have called it saved.
TEST(SavedRule, FirstLibraryWorldWithTheFolderDecides) {
  const std::vector<LibraryWorld> library = {
      library_world("newer", "Castle", 100),
      library_world("older", "Castle", 500),
      library_world("never", "Farm", std::nullopt),
      library_world("moved", "Current", 10, {"Former"}),
      library_world("negative", "Cold", -5),
  };
  struct Case {
    const char* folder;
    std::optional<int64_t> last_played;
    std::string_view label;
  };
  const Case cases[] = {
      {"Castle", 100, kSavedLabel},             // played at the recorded time
      {"Castle", 99, kSavedLabel},
      {"Castle", 101, kPlayedSinceLabel},       // one second later; the older copy is not asked
      {"Castle", std::nullopt, kSavedLabel},    // level.dat unreadable or without LastPlayed
      {"Farm", 1, kPlayedSinceLabel},           // nothing recorded for the copy
      {"Farm", std::nullopt, kSavedLabel},
      {"Former", 1, kNotInVaultLabel},          // past folders are not consulted
      {"castle", 1, kNotInVaultLabel},          // letter case counts
      {"Cold", -6, kSavedLabel},                // signed comparison
      {"Cold", 0, kPlayedSinceLabel},
      {"Elsewhere", std::nullopt, kNotInVaultLabel},
  };
  for (const Case& c : cases) {
    // The -1 appears only in the failure message, in place of an unknown time.
    EXPECT_EQ(saved_label_for(library, c.folder, c.last_played), c.label) << c.folder << " " << c.last_played.value_or(-1);
  }
}

// The locale belongs to the whole process, so this test must put back what it found, or later
// tests would run under the French one.
TEST(BackupLabel, StampsAreShownAsDatesOnEveryLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied before the next setlocale call, because the pointer it returned may point to storage
  // that such a call overwrites.
  const std::string saved_locale = previous ? previous : "C";
  // Month names stay English whatever the locale (when this one is installed at all).
  std::setlocale(LC_ALL, "fr_FR.UTF-8");
  // The two escaped bytes are the middle dot in UTF-8.
  const std::string kept = " \xC2\xB7 kept when deleted";
  // Seconds are dropped, not rounded: 00:00:59 shows as 00:00. The suffix is handled apart from
  // the stamp, so a name whose stamp is no date still gets the kept text, and "-deleted" alone
  // leaves just that text. Without its dash, "deleted" is an ordinary name.
  const std::pair<std::string, std::string> cases[] = {
      {"20241214-021500", "14 Dec 2024, 02:15"},
      {"20241214-021500-deleted", "14 Dec 2024, 02:15" + kept},
      {"20240101-000059", "01 Jan 2024, 00:00"},
      {"20240229-235959", "29 Feb 2024, 23:59"},
      {"manual", "manual"},
      {"-deleted", kept},
      {"deleted", "deleted"},
      {"20241314-021500", "20241314-021500"},  // month 13
      {"20230229-120000", "20230229-120000"},  // not a leap year
      {"20241214-241500", "20241214-241500"},
      {"20241214021500", "20241214021500"},
      {"20241214-021500x", "20241214-021500x"},
      {"2024121a-021500-deleted", "2024121a-021500" + kept},
      {"", ""},
  };
  // EXPECT rather than ASSERT, so that a failing case does not leave the function before the
  // locale is restored.
  for (const auto& [name, label] : cases) EXPECT_EQ(backup_label(name), label) << name;
  std::setlocale(LC_ALL, saved_locale.c_str());
}

TEST(BackupGroups, TotalsAndEntriesKeepTheSetsOrder) {
  BackupSet set{"id-1", "Castle",
                {{"/v/backups/id-1/20241214-021500.mcworld", "20241214-021500", 30},
                 {"/v/backups/id-1/manual.mcworld", "manual", 12}}};
  const BackupGroup group = backup_group_entry(set);
  EXPECT_EQ(group.name, "Castle");
  // 30 + 12, the sizes of the two files.
  EXPECT_EQ(group.total_bytes, 42u);
  ASSERT_EQ(group.backups.size(), 2u);
  EXPECT_EQ(group.backups[0].label, "14 Dec 2024, 02:15");
  EXPECT_EQ(group.backups[0].path, "/v/backups/id-1/20241214-021500.mcworld");
  EXPECT_EQ(group.backups[1].label, "manual");
  EXPECT_EQ(group.backups[1].size_bytes, 12u);
  // A byte that is not valid UTF-8 comes out as U+FFFD, encoded in three bytes, so the path can
  // stand in a JSON text.
  EXPECT_EQ(backup_entry({fs::path("/v/b/\xFF.mcworld"), "x", 1}).path, "/v/b/\xEF\xBF\xBD.mcworld");
}

class OverviewTest : public ::testing::Test {
 protected:
  // Must stay above `user`, whose initializer takes its path. Members are destroyed in reverse
  // order, so the folder outlives the user folders set up inside it.
  TempDir tmp;
  ScopedUserFolders user{tmp.path()};
  fs::path vault_root() const { return user.home() / "Corvanel"; }
};

// The vault holds a readable world, yet with no worlds folder made for the game the whole overview
// fails instead of showing the vault alone.
TEST_F(OverviewTest, NoInstallationFailsEvenWithVaultWorlds) {
  testing::write_library_world(vault_root(), "w1", LevelFields{.level_name = "Kept"}, meta_json("Kept"));
  auto overview = overview_work();
  ASSERT_FALSE(overview.ok());
  EXPECT_EQ(overview.error().text(), "no Bedrock com.mojang directory found (is Minecraft installed?)");
}

TEST_F(OverviewTest, EmptyGameAndVaultGiveEmptyListsAndZeros) {
  // Making the worlds folder is enough to count as an installation. The vault folder is not
  // created here, and its absence is no failure.
  testing::gdk_worlds_dir(user);
  auto overview = overview_work();
  ASSERT_TRUE(overview.ok()) << overview.error().text();
  EXPECT_EQ(overview->vault_root, vault_root().native());
  EXPECT_TRUE(overview->live.empty());
  EXPECT_TRUE(overview->vault.empty());
  EXPECT_TRUE(overview->backups.empty());
  EXPECT_EQ(overview->unsaved + overview->live_bytes + overview->vault_bytes + overview->backup_bytes, 0u);
}

TEST_F(OverviewTest, ListsInstallationsInOrderWithLabelsPacksAndPictures) {
  // The two user names sort in the order expected below, where the worlds of "a-user" come before
  // those of "b-user".
  const fs::path first = testing::gdk_worlds_dir(user, "a-user");
  const fs::path second = testing::gdk_worlds_dir(user, "b-user");
  // In the first installation: newest played first.
  testing::write_world_folder(first / "Castle",
                              LevelFields{.level_name = "Castle", .random_seed = 9, .game_type = 1,
                                          .last_played = 200, .version = {1, 21, 50}});
  // Game type 7 has no name and shows as "?", and without a version the entry shows "-".
  testing::write_world_folder(first / "Farm", LevelFields{.level_name = "Farm", .game_type = 7, .last_played = 300});
  // Three bytes are too few for the header of level.dat, so this world gets an error; its name
  // then comes from levelname.txt.
  write_file(first / "Broken" / "level.dat", "abc");
  write_file(first / "Broken" / "levelname.txt", "Broken world\n");
  // "dead" stands in both lists and is installed nowhere, so it counts twice among the missing
  // packs. "aa-bb" is found as the pack installed below with the id "aabb", so the dash makes no
  // difference.
  testing::write_pack_refs(first / "Farm", {"aa-bb", "dead"}, {"dead"});
  // The same folder name in the second installation, judged by the same rule.
  testing::write_world_folder(second / "Castle", LevelFields{.level_name = "Castle", .last_played = 150});

  const fs::path cache = testing::gdk_premium_cache(user);
  testing::write_pack(cache / "resource_packs" / "kit", "aabb", "Castle Kit");

  // Vault: the castle's copy saved at 200, recorded for the folder Castle; a restored world whose
  // game folder is only a past one; and a world kept under a game folder that no longer exists.
  const fs::path castle_copy = testing::write_library_world(
      vault_root(), "castle-id", LevelFields{.level_name = "Castle", .random_seed = 9, .last_played = 200},
      meta_json("Castle", 200, {}, "minecraft"));
  // Farm is only a past folder of this copy. The game's Farm therefore stays unsaved, and the copy
  // does not count as being in the game.
  testing::write_library_world(vault_root(), "old-id", LevelFields{.level_name = "Old", .last_played = 10},
                               meta_json("Gone", 5, {"Farm"}));
  testing::write_library_world(vault_root(), "broken-id", LevelFields{.level_name = "Broken"},
                               meta_json("Broken"));
  // The base64 form of "abc" is "YWJj", which the picture checks below look for. Both the game's
  // Castle and this copy have seed 9, which is how the game world comes by the picture.
  write_file(castle_copy / "world_icon.jpeg", "abc");
  // The two files hold 10 and 5 bytes, which gives the total of 15 checked at the end.
  write_file(vault_root() / "backups" / "castle-id" / "20241214-021500.mcworld", std::string(10, 'z'));
  write_file(vault_root() / "backups" / "castle-id" / "20241213-010000-deleted.mcworld", std::string(5, 'z'));

  auto overview = overview_work();
  ASSERT_TRUE(overview.ok()) << overview.error().text();
  const std::vector<LiveWorld>& live = overview->live;
  ASSERT_EQ(live.size(), 4u);
  std::vector<std::string> folders;
  for (const LiveWorld& w : live) folders.push_back(w.folder);
  // Within the first installation Farm (300) comes before Castle (200), and Broken, with no known
  // time, comes last. The second installation's Castle follows them although it was played at 150:
  // the lists are joined, not sorted together.
  EXPECT_EQ(folders, (std::vector<std::string>{"Farm", "Castle", "Broken", "Castle"}));

  const LiveWorld& farm = live[0];
  EXPECT_EQ(farm.mode, "?");
  EXPECT_EQ(farm.version, "-");
  EXPECT_EQ(farm.saved_label, kNotInVaultLabel);
  EXPECT_FALSE(farm.saved);
  EXPECT_EQ(farm.packs, (std::vector<std::string>{"Castle Kit"}));
  EXPECT_EQ(farm.missing_packs, 2u);
  EXPECT_EQ(farm.icon, std::nullopt);

  const LiveWorld& castle = live[1];
  EXPECT_EQ(castle.mode, "Creative");
  EXPECT_EQ(castle.version, "1.21.50");
  EXPECT_EQ(castle.last_played, 200);
  EXPECT_EQ(castle.saved_label, kSavedLabel);
  EXPECT_TRUE(castle.saved);
  EXPECT_EQ(castle.error, std::nullopt);
  // No picture of its own: the vault copy with the same seed gives it.
  EXPECT_EQ(castle.icon, "data:image/jpeg;base64,YWJj");

  const LiveWorld& broken = live[2];
  EXPECT_EQ(broken.name, "Broken world");
  EXPECT_EQ(broken.mode, "-");
  EXPECT_EQ(broken.version, "-");
  EXPECT_EQ(broken.last_played, std::nullopt);
  EXPECT_EQ(broken.error, "file too short for level.dat header (3 bytes)");
  // Its copy has no recorded time, but played since needs a known last play, and this one could
  // not be read.
  EXPECT_EQ(broken.saved_label, kSavedLabel);

  EXPECT_EQ(live[3].saved_label, kSavedLabel);  // played at 150, saved at 200
  // Only Farm counts; the other three worlds have a copy for their folder.
  EXPECT_EQ(overview->unsaved, 1u);
  uint64_t live_bytes = 0;
  for (const LiveWorld& w : live) live_bytes += w.size_bytes;
  EXPECT_EQ(overview->live_bytes, live_bytes);
  // Keeps the comparison above from passing with 0 on both sides.
  EXPECT_GT(live_bytes, 0u);

  const std::vector<VaultWorld>& vault = overview->vault;
  ASSERT_EQ(vault.size(), 3u);
  EXPECT_EQ(vault[0].id, "castle-id");
  EXPECT_TRUE(vault[0].in_game);
  EXPECT_EQ(vault[0].backup_count, 2u);
  EXPECT_EQ(vault[0].source, "minecraft");
  EXPECT_EQ(vault[0].icon, "data:image/jpeg;base64,YWJj");
  EXPECT_EQ(vault[0].version, "-");
  EXPECT_EQ(vault[1].id, "old-id");
  EXPECT_FALSE(vault[1].in_game);  // its game folder Farm is only a past one
  EXPECT_EQ(vault[1].source, std::nullopt);
  EXPECT_EQ(vault[2].id, "broken-id");
  EXPECT_TRUE(vault[2].in_game);
  uint64_t vault_bytes = 0;
  for (const VaultWorld& w : vault) vault_bytes += w.size_bytes;
  EXPECT_EQ(overview->vault_bytes, vault_bytes);
  // The entries on their own, from the vault and no game world.
  const Vault opened{vault_root(), {}};
  auto library = list_library_worlds(opened);
  ASSERT_TRUE(library.ok());
  // With no game folders given, no entry can be in the game. The backup count and the copy's own
  // picture come from the vault, so they are the same as in the full overview.
  const std::vector<VaultWorld> alone = vault_world_entries(*library, {}, {}, opened, {}, {});
  ASSERT_EQ(alone.size(), 3u);
  EXPECT_EQ(alone[0].backup_count, 2u);
  EXPECT_FALSE(alone[0].in_game);
  EXPECT_EQ(alone[0].icon, "data:image/jpeg;base64,YWJj");

  // Only castle-id has backup files, and worlds without any get no group.
  ASSERT_EQ(overview->backups.size(), 1u);
  const BackupGroup& group = overview->backups[0];
  EXPECT_EQ(group.name, "Castle");
  EXPECT_EQ(group.total_bytes, 15u);
  ASSERT_EQ(group.backups.size(), 2u);
  EXPECT_EQ(group.backups[0].label, "14 Dec 2024, 02:15");
  EXPECT_EQ(group.backups[1].label, "13 Dec 2024, 01:00 \xC2\xB7 kept when deleted");
  EXPECT_EQ(overview->backup_bytes, 15u);
}

// However the per-world steps run, the overview's text is the one a step-by-step run gives: worlds
// played at the same time keep their folders' order, each world its own picture and packs.
TEST_F(OverviewTest, WorldsReadSideBySideGiveTheSameTextAsOneByOne) {
  const fs::path game = testing::gdk_worlds_dir(user);
  // The remainders mix the cases: world 15 has a picture in both places, world 5 only in the
  // vault, world 1 in neither. Odd worlds name their game folder and record its exact last play,
  // so they count as saved; even ones name a folder that is not there.
  for (int i = 0; i < 24; ++i) {
    const std::string n = std::to_string(i);
    // Four worlds share each last-played time, so ties decide much of the order.
    testing::write_world_folder(game / ("g" + n), LevelFields{.level_name = "Game " + n, .random_seed = i,
                                                                .last_played = 100 + i / 4});
    if (i % 3 == 0) write_file(game / ("g" + n) / "world_icon.jpeg", "game icon " + n);
    testing::write_pack_refs(game / ("g" + n), {"pack-" + n}, {});
    const fs::path world = testing::write_library_world(
        vault_root(), "v" + n, LevelFields{.level_name = "Kept " + n, .random_seed = i, .last_played = 50 + i / 4},
        meta_json(i % 2 ? "g" + n : "elsewhere", 100 + i / 4, {}, "minecraft"));
    if (i % 5 == 0) write_file(world / "world_icon.jpeg", "vault icon " + n);
    // Every backup has its own size, 1 to 24 bytes, so entries that changed places would show in
    // the text.
    write_file(vault_root() / "backups" / ("v" + n) / "20241214-021500.mcworld", std::string(i + 1, 'b'));
  }
  ASSERT_TRUE(overview_work(one_after_another).ok());  // records the library's sizes first

  auto step_by_step = overview_work(one_after_another);
  ASSERT_TRUE(step_by_step.ok()) << step_by_step.error().text();
  ASSERT_EQ(step_by_step->live.size(), 24u);
  const std::string expected = vault_overview_json(*step_by_step);
  // Steps run last index first, then on helper threads.
  const ParallelFor backwards = [](size_t count, const std::function<void(size_t)>& step) {
    // Counts from `count` down to 1 and passes i - 1, because an unsigned index never drops below
    // 0 and a test for i >= 0 would not end.
    for (size_t i = count; i > 0; --i) step(i - 1);
  };
  // The braced list needs elements of one type, which is why `backwards` is declared as a
  // ParallelFor and not with auto.
  for (const ParallelFor& loop : {backwards, thread_loop()}) {
    auto overview = overview_work(loop);
    ASSERT_TRUE(overview.ok()) << overview.error().text();
    // Comparing the texts covers every written member and the order of all lists at once.
    EXPECT_EQ(vault_overview_json(*overview), expected);
  }
}

}  // namespace
}  // namespace corvanel
