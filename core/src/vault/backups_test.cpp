/*
 * Exercises the whole life of a world's backups against real files: making, skipping, pruning,
 * listing, grouping, and deleting one archive or a whole library world. Each test, and each row of
 * a table test, builds its own temporary vault, so nothing carries over between them. Worlds and
 * records are written first, one call is made, and then the returned value, the record and the
 * files on disk are compared. Stamps are mostly passed in as fixed text, because backup order
 * comes from the names and not from when the files were written. Many existing backups are plain
 * text named .mcworld, which is enough wherever only names and lengths matter.
 */
#include "vault/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "mcworld/mcworld.h"
#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "testing/limited_child.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "util/file_steps.h"
#include "vault/backup_groups.h"
#include "vault/fingerprint.h"
#include "vault/meta.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_library_world;

// Keeps the order of the list it is given, so a comparison against its result checks backup order
// as well as content.
std::vector<std::string> names_of(const std::vector<BackupFile>& backups) {
  std::vector<std::string> names;
  for (const auto& b : backups) names.push_back(b.name);
  return names;
}

// The file names in a folder, sorted.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list instead of throwing, so a missing folder
  // shows up as a failed comparison.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// dir must stay declared before vault: members are initialised in that order, and the vault's root
// is taken from dir.path(). The settings start at their defaults, and a test that depends on
// retention sets it on its own fixture.
struct VaultFixture {
  TempDir dir;
  Vault vault{dir.path(), {}};
  fs::path backups(const std::string& key) const { return dir / "backups" / key; }
};

// Walks one world through the skip rule of back_up_world: first backup, unchanged content, changed
// content, and a recorded backup that has vanished. Each step relies on the record the previous
// one left in meta.json.
TEST(BackUpWorld, SkipsOnlyWhileTheRecordedBackupExists) {
  VaultFixture f;
  const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home", .random_seed = -42},
                                             R"({"origin": "local"})");

  auto first = back_up_world(f.vault, "w1", world, "20260101-100000");
  ASSERT_TRUE(first.ok()) << first.error().text();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(**first, f.backups("w1") / "20260101-100000.mcworld");
  Meta meta = read_meta(f.dir.path(), "w1");
  // value_or joins two failures in one check: a record without a fingerprint and one with an empty
  // fingerprint, which could never match a world later.
  EXPECT_FALSE(meta.snapshot_fingerprint.value_or("").empty());
  EXPECT_EQ(meta.snapshot_file, "20260101-100000.mcworld");
  // The origin was in the record before the backup. It survives because back_up_world reads the
  // record again and changes only its snapshot fields before writing it back.
  EXPECT_EQ(meta.origin, "local");
  EXPECT_EQ(read_file(f.backups("w1") / "name.txt"), "Home");
  EXPECT_EQ(read_file(f.backups("w1") / "seed.txt"), "-42");

  // Unchanged: nothing to do.
  auto second = back_up_world(f.vault, "w1", world, "20260101-110000");
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());

  // Changed: a new backup, which becomes the recorded one.
  write_file(world / "db" / "000001.ldb", "changed");
  // Five leaves room for every backup made from here on, so a name absent from the final list was
  // removed by the test and not by retention.
  f.vault.settings.snapshot_retention = 5;
  auto third = back_up_world(f.vault, "w1", world, "20260101-120000");
  ASSERT_TRUE(third.ok());
  ASSERT_TRUE(third->has_value());
  EXPECT_EQ(read_meta(f.dir.path(), "w1").snapshot_file, "20260101-120000.mcworld");

  // The newest backup deleted while an older one remains: no copy of this content exists, so a
  // backup is made although the fingerprint still matches.
  fs::remove(f.backups("w1") / "20260101-120000.mcworld");
  // The world still has the fingerprint recorded for 20260101-120000, so only the check that the
  // recorded file exists can force this backup. The remaining 20260101-100000 holds older content
  // and must not count.
  auto fourth = back_up_world(f.vault, "w1", world, "20260101-130000");
  ASSERT_TRUE(fourth.ok());
  ASSERT_TRUE(fourth->has_value());
  EXPECT_EQ(names_of(list_backups(f.vault, "w1")),
            (std::vector<std::string>{"20260101-130000", "20260101-100000"}));
}

// Every case records the world's true fingerprint, so the match on content succeeds and the
// snapshot_file member alone decides. Each must end in a new backup, which then becomes the
// recorded one.
TEST(BackUpWorld, ARecordWithoutItsBackupFileGetsABackup) {
  struct Case {
    const char* what;
    std::string snapshot_file_member;  // appended to the record
  };
  const std::vector<Case> cases = {
      {"no snapshot_file (older record)", ""},
      {"snapshot_file names another folder", R"(, "snapshot_file": "../w2/20260101-100000.mcworld")"},
      {"snapshot_file not an archive", R"(, "snapshot_file": "name.txt")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VaultFixture f;
    const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"});
    testing::write_world_folder(f.dir / "library" / "w2" / "world", {.level_name = "Home"});
    // Puts a real archive of the same content at the place "../w2/20260101-100000.mcworld" leads
    // to. Only the rule that a record may name one plain file stops it from being accepted as w1's
    // backup.
    ASSERT_TRUE(write_snapshot(f.dir.path(), "w2", world, "20260101-100000").ok());
    // Gives w1 a good archive and, beside it, the name.txt that the third case points at. That
    // file exists, so the case is refused for its extension and not for being absent.
    ASSERT_TRUE(write_snapshot(f.dir.path(), "w1", world, "20260101-100000").ok());
    // The record has no snapshot_size, and a missing size skips the length comparison, so the size
    // cannot be what causes the new backup.
    write_file(f.dir / "library" / "w1" / "meta.json",
               R"({"origin": "local", "snapshot_fingerprint": ")" + world_fingerprint(world) + "\"" +
                   c.snapshot_file_member + "}");
    auto made = back_up_world(f.vault, "w1", world, "20260102-100000");
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(made->has_value());
    EXPECT_EQ(read_meta(f.dir.path(), "w1").snapshot_file, "20260102-100000.mcworld");
  }
}

// The record is cut off in the middle of its JSON. The backup itself must still succeed, while the
// bytes of the record stay exactly as they were, since replacing them would lose whatever else the
// file held.
TEST(BackUpWorld, ADamagedRecordIsNotOverwritten) {
  VaultFixture f;
  const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, R"({"origin": "lo)");
  auto first = back_up_world(f.vault, "w1", world, "20260101-100000");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(read_file(f.dir / "library" / "w1" / "meta.json"), R"({"origin": "lo)");
  // Without a recorded fingerprint the next call backs up again.
  auto second = back_up_world(f.vault, "w1", world, "20260101-110000");
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->has_value());
}

// The world has no level.dat, so the export fails before anything is recorded or pruned. The
// requested stamp is also taken already, which shows that choosing another name does not disturb
// the earlier file.
TEST(BackUpWorld, AFailedExportLeavesRecordAndBackupsAlone) {
  VaultFixture f;
  const fs::path world = f.dir / "library" / "w1" / "world";
  write_file(world / "db" / "CURRENT", "no level.dat here");
  const std::string record = R"({"origin": "local", "snapshot_fingerprint": ""})";
  write_file(f.dir / "library" / "w1" / "meta.json", record);
  write_file(f.backups("w1") / "20260101-100000.mcworld", "earlier backup");

  auto made = back_up_world(f.vault, "w1", world, "20260101-100000");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().text().find("has no level.dat"), std::string::npos) << made.error().text();
  EXPECT_EQ(read_file(f.dir / "library" / "w1" / "meta.json"), record);
  // The earlier backup of the same name is untouched and no partial file is left.
  EXPECT_EQ(read_file(f.backups("w1") / "20260101-100000.mcworld"), "earlier backup");
  // The exact file list also shows that no name.txt or seed.txt appeared: write_snapshot writes
  // those only after the export has succeeded.
  EXPECT_EQ(files_in(f.backups("w1")), (std::vector<std::string>{"20260101-100000.mcworld"}));
}

// The new file counts as the first kept backup, and the others fill the remaining places in
// descending name order. Names ending in "-deleted" are neither counted nor removed.
TEST(BackUpWorld, RetentionKeepsTheNewestRegularBackups) {
  struct Case {
    const char* what;
    uint64_t retention;
    std::vector<std::string> existing;
    std::string stamp;
    std::vector<std::string> after;  // newest first
  };
  // With retention 2 and the clock set back, the list is D, C, B, A and B is the new file: B takes
  // one place, D the other, and C and A go. With "B" taken and not a stamp, the new file becomes
  // "B-2", and retention 1 then removes both B and A.
  const std::vector<Case> cases = {
      {"two kept, kept copies ignored", 2, {"A", "B", "C", "B-deleted"}, "D", {"D", "C", "B-deleted"}},
      {"zero keeps one", 0, {"A", "B"}, "C", {"C"}},
      {"under the limit", 5, {"A", "B"}, "C", {"C", "B", "A"}},
      // The clock went back: the new backup sorts below an older one and still stays.
      {"clock went back, keep one", 1, {"C"}, "B", {"B"}},
      {"clock went back, keep two", 2, {"A", "C", "D"}, "B", {"D", "B"}},
      // A stamp already taken moves on to the next second and never replaces the older file.
      {"same second again", 2, {"20260101-100000"}, "20260101-100000", {"20260101-100001", "20260101-100000"}},
      {"next second taken too", 3, {"20260101-100000", "20260101-100001"}, "20260101-100000",
       {"20260101-100002", "20260101-100001", "20260101-100000"}},
      {"not a stamp", 1, {"A", "B"}, "B", {"B-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VaultFixture f;
    f.vault.settings.snapshot_retention = c.retention;
    // The empty record holds no fingerprint, so back_up_world can never skip and every case
    // reaches the pruning.
    const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, "{}");
    // Plain text will do here: pruning goes by names and never opens the older files.
    for (const auto& name : c.existing) write_file(f.backups("w1") / (name + ".mcworld"), "old");
    // Backups under a game folder name are never pruned.
    write_file(f.backups("Game=") / "0.mcworld", "old");
    auto made = back_up_world(f.vault, "w1", world, c.stamp);
    ASSERT_TRUE(made.ok()) << made.error().text();
    EXPECT_EQ(names_of(list_backups(f.vault, "w1")), c.after);
    EXPECT_TRUE(fs::exists(f.backups("Game=") / "0.mcworld"));
  }
}

TEST(BackUpWorld, RetentionGoesByTheStampsNotByWhenFilesWereWritten) {
  // A vault copied without its times: the files' times run opposite to their stamps.
  VaultFixture f;
  f.vault.settings.snapshot_retention = 2;
  const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, "{}");
  const auto now = fs::file_time_type::clock::now();
  const std::pair<const char*, int> existing[] = {
      {"20260103-100000", 300},  // the newest stamp, the oldest time
      {"20260102-100000", 200},
      {"20260101-100000", 100},  // the oldest stamp, the newest time
  };
  for (const auto& [name, age_s] : existing) {
    const fs::path file = f.backups("w1") / (std::string(name) + ".mcworld");
    write_file(file, "old");
    // Ages run against the stamps: 20260103 is 300 seconds old and 20260101 only 100. Ranking by
    // time would keep 20260101 beside the new backup, while ranking by name keeps 20260103, so the
    // two rules give different lists.
    fs::last_write_time(file, now - std::chrono::seconds(age_s));
  }
  auto made = back_up_world(f.vault, "w1", world, "20260104-100000");
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_EQ(names_of(list_backups(f.vault, "w1")), (std::vector<std::string>{"20260104-100000", "20260103-100000"}));
}

// Uses stamps taken from a controlled clock instead of fixed text, so the stamp format and the
// sort order are tested together.
TEST(BackUpWorld, AfterTheClockMovesBackTheNewBackupStaysAndTheOldestGoes) {
  VaultFixture f;
  f.vault.settings.snapshot_retention = 3;
  const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, "{}");
  constexpr int64_t kStart = 1'780'000'000;
  ScopedFixedClock clock{kStart};
  auto back_up_now = [&](const std::string& content) {
    // Each call writes different content; with the same content the fingerprint would match and
    // back_up_world would return without making a backup.
    write_file(world / "db" / "000001.ldb", content);
    auto made = back_up_world(f.vault, "w1", world, now_stamp());
    EXPECT_TRUE(made.ok() && made->has_value());
  };
  back_up_now("first");
  clock.advance(600);
  back_up_now("second");
  clock.advance(600);
  back_up_now("third");
  clock.advance(600 - 3600);  // the clock goes back an hour: this stamp sorts below all the others
  back_up_now("fourth");

  auto stamp_at = [](int64_t t) { return format_local_time(t, "%Y%m%d-%H%M%S"); };
  // The four stamps lie at 0, 600, 1200 and 1200 + 600 - 3600 = -1800 seconds from the start. The
  // new one at -1800 always stays, 1200 and 600 fill the other two of the three places, and the
  // one at 0 goes although it is not the lowest.
  EXPECT_EQ(names_of(list_backups(f.vault, "w1")),
            (std::vector<std::string>{stamp_at(kStart + 1200), stamp_at(kStart + 600), stamp_at(kStart - 1800)}));
}

// The second call asks for a stamp that is already taken while the content has changed. Replacing
// the first file would lose the only copy of the earlier version.
TEST(BackUpWorld, TwoSavesInOneSecondKeepBothVersions) {
  VaultFixture f;
  const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, "{}");
  auto first = back_up_world(f.vault, "w1", world, "20260101-100000");
  ASSERT_TRUE(first.ok() && first->has_value());
  write_file(world / "db" / "000001.ldb", "second version");
  auto second = back_up_world(f.vault, "w1", world, "20260101-100000");
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_EQ(**second, f.backups("w1") / "20260101-100001.mcworld");
  ASSERT_TRUE(import_mcworld(**first, f.dir / "first").ok());
  // The first archive must still hold the text the world was created with, which shows that the
  // second save did not write into it.
  EXPECT_EQ(read_file(f.dir / "first" / "db" / "000001.ldb"), "chunk data");
  EXPECT_EQ(read_meta(f.dir.path(), "w1").snapshot_file, "20260101-100001.mcworld");
  // A kept copy's name moves on the same way, keeping its label.
  write_file(f.backups("w1") / "20260101-100000-deleted.mcworld", "an earlier kept copy");
  // Names are compared with their label, so 20260101-100001-deleted is free even though the plain
  // 20260101-100001 exists. Only the taken 20260101-100000-deleted makes the stamp move on.
  auto kept = write_snapshot(f.dir.path(), "w1", world, "20260101-100000-deleted");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, f.backups("w1") / "20260101-100001-deleted.mcworld");
  EXPECT_EQ(read_file(f.backups("w1") / "20260101-100000-deleted.mcworld"), "an earlier kept copy");
}

// Each kind of damage falls to a different part of the check in recorded_backup_is_whole, while
// the fingerprint and the file name in the record still match.
TEST(BackUpWorld, ADamagedRecordedBackupIsNotTrusted) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
  };
  // Cutting or growing the file changes its length against snapshot_size. Filling it with x keeps
  // the length, so only opening it as an archive can tell. A folder under the same name fails the
  // test for a regular file before either.
  const std::vector<Case> cases = {
      {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
      {"same length, no archive", [](const fs::path& p) { write_file(p, std::string(fs::file_size(p), 'x')); }},
      {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "tail"; }},
      {"replaced by a folder", [](const fs::path& p) { fs::remove(p); fs::create_directories(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VaultFixture f;
    const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, "{}");
    auto first = back_up_world(f.vault, "w1", world, "20260101-100000");
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ(read_meta(f.dir.path(), "w1").snapshot_size, fs::file_size(**first));
    // Untouched, it still stands for the world.
    auto again = back_up_world(f.vault, "w1", world, "20260101-100500");
    // This control step must come before the damage: it proves that the record was good enough to
    // skip, so the later backup can only be due to the damage.
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
    c.damage(**first);
    auto made = back_up_world(f.vault, "w1", world, "20260101-110000");
    ASSERT_TRUE(made.ok()) << made.error().text();
    ASSERT_TRUE(made->has_value());
    // Importing the new archive shows that the replacement can be restored, not merely that a file
    // was written.
    EXPECT_TRUE(import_mcworld(**made, f.dir / "restored").ok());
  }
}

// Uses a "-deleted" name because only then does write_snapshot report a failed name.txt or
// seed.txt; with a plain stamp such a failure would pass unseen here.
TEST(WriteSnapshot, NameAndSeedFiles) {
  struct Case {
    const char* what;
    LevelFields fields;
    std::optional<std::string> name_txt, seed_txt;  // after the snapshot; an earlier seed.txt is "9"
  };
  const std::vector<Case> cases = {
      {"both", {.level_name = "Home", .random_seed = 123}, "Home", "123"},
      {"negative seed", {.level_name = "Home", .random_seed = -9000000000}, "Home", "-9000000000"},
      {"no seed keeps the old seed.txt", {.level_name = "Home"}, "Home", "9"},
      {"empty LevelName writes no name.txt", {.level_name = "", .random_seed = 1}, std::nullopt, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::write_world_folder(dir / "world", c.fields);
    // An earlier seed lies in place so that overwriting it and leaving it alone can be told apart:
    // a world with a seed replaces the 9, and one without keeps it.
    write_file(dir / "backups" / "w1" / "seed.txt", "9");
    auto written = write_snapshot(dir.path(), "w1", dir / "world", "20260101-100000-deleted");
    ASSERT_TRUE(written.ok()) << written.error().text();
    EXPECT_EQ(*written, dir / "backups" / "w1" / "20260101-100000-deleted.mcworld");
    EXPECT_TRUE(fs::is_regular_file(*written));
    EXPECT_EQ(fs::exists(dir / "backups" / "w1" / "name.txt"), c.name_txt.has_value());
    if (c.name_txt) {
      EXPECT_EQ(read_file(dir / "backups" / "w1" / "name.txt"), *c.name_txt);
    }
    EXPECT_EQ(read_file(dir / "backups" / "w1" / "seed.txt"), c.seed_txt.value_or(""));
  }
}

// Joined to the backups folder, ".." would lead to the vault's own root. The id must be refused
// before any folder or archive is made, which the last line checks at the place the file would
// have landed.
TEST(WriteSnapshot, RefusesAKeyThatIsNotAVaultId) {
  TempDir dir;
  testing::write_world_folder(dir / "world", {.level_name = "Home"});
  auto written = write_snapshot(dir.path(), "..", dir / "world", "20260101-100000");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text(), "'..' is not a vault id");
  EXPECT_FALSE(fs::exists(dir / "20260101-100000.mcworld"));
}

// Selection goes by the exact extension .mcworld: upper case, a further suffix and other files are
// left out, yet a folder with the right name is listed.
TEST(ListBackups, ListsMcworldEntriesNewestFirst) {
  VaultFixture f;
  write_file(f.backups("w1") / "20260101-100000.mcworld", "12345");
  write_file(f.backups("w1") / "20260102-100000.mcworld", "1");
  write_file(f.backups("w1") / "20260101-100000-deleted.mcworld", "1");
  write_file(f.backups("w1") / "x.MCWORLD", "1");
  write_file(f.backups("w1") / "x.mcworld.bak", "1");
  write_file(f.backups("w1") / "name.txt", "Home");
  fs::create_directories(f.backups("w1") / "y.mcworld");

  const auto backups = list_backups(f.vault, "w1");
  // Names sort descending by bytes: "y" is above any digit, and "20260101-100000-deleted" comes
  // before "20260101-100000" because the longer of two names with the same beginning is the
  // greater.
  EXPECT_EQ(names_of(backups), (std::vector<std::string>{"y", "20260102-100000", "20260101-100000-deleted",
                                                         "20260101-100000"}));
  // Entry 0 is the folder y.mcworld. Anything that is not a regular file is listed with size 0.
  EXPECT_EQ(backups[0].size_bytes, 0u);
  EXPECT_EQ(backups[3].size_bytes, 5u);
  EXPECT_EQ(backups[3].path, f.backups("w1") / "20260101-100000.mcworld");
  EXPECT_TRUE(list_backups(f.vault, "absent").empty());
  EXPECT_TRUE(list_backups(f.vault, "..").empty());
}

// The key w1 is both the id and a past folder, and F2 is both a past folder and the origin. The
// keys are gathered in a set, so each folder is read once and no backup appears twice.
TEST(WorldBackups, JoinsTheIdAndTheGameFolderNames) {
  VaultFixture f;
  write_file(f.backups("w1") / "20260103-100000.mcworld", "x");
  write_file(f.backups("F1") / "20260101-100000.mcworld", "x");
  write_file(f.backups("F2") / "20260102-100000.mcworld", "x");
  write_file(f.backups("other") / "20260104-100000.mcworld", "x");
  LibraryWorld world;
  world.id = "w1";
  world.past_folders = {"F1", "F2", "w1"};
  world.origin_folder = "F2";
  // The result is one list in backup order across the three folders, not folder after folder. The
  // backup under "other" is the newest of the four but belongs to no key of this world.
  EXPECT_EQ(names_of(world_backups(f.vault, world)),
            (std::vector<std::string>{"20260103-100000", "20260102-100000", "20260101-100000"}));
}

TEST(DeleteVaultWorld, KeepsACopyThenRemovesTheWorld) {
  VaultFixture f;
  const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, "{}");
  // An unknown id must fail before anything is written, so not even the backups folder may appear.
  auto unknown = delete_vault_world(f.vault, "w9", "20260101-100000");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "no library world with id 'w9'");
  EXPECT_FALSE(fs::exists(f.dir / "backups"));

  // Several folders and a file larger than one read block: the kept copy is checked against the
  // world file by file before the world goes.
  write_file(world / "db" / "big.ldb", std::string(1536 * 1024, 'b'));
  write_file(world / "a" / "z.txt", "z");
  // The two escaped bytes are one accented letter in UTF-8. Entry names feed the fingerprint, so
  // the name must come back from the archive byte for byte or the world would not be removed.
  write_file(world / "a" / "caf\xc3\xa9.txt", "named with an accent");
  write_file(world / "levelname.txt", "Home");
  auto kept = delete_vault_world(f.vault, "w1", "20260101-100000");
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  EXPECT_EQ(*kept, f.backups("w1") / "20260101-100000-deleted.mcworld");
  EXPECT_TRUE(fs::is_regular_file(*kept));
  EXPECT_FALSE(fs::exists(f.dir / "library" / "w1"));
  EXPECT_EQ(archive_world_name(*kept), "Home");
}

// The name and seed beside a kept copy are how its world is known once it has left the library:
// when they cannot be written, the world stays.
TEST(DeleteVaultWorld, NameOrSeedFilesThatCannotBeWrittenKeepTheWorld) {
  for (const char* blocked : {"name.txt", "seed.txt"}) {
    SCOPED_TRACE(blocked);
    VaultFixture f;
    write_library_world(f.dir.path(), "w1", {.level_name = "Home", .random_seed = 9}, "{}");
    // A folder that is not empty stands where the file belongs, and a file cannot be renamed over
    // it. When seed.txt is blocked, name.txt has already been written, so the later of the two
    // failures is covered as well.
    fs::create_directories(f.backups("w1") / blocked / "in the way");
    auto kept = delete_vault_world(f.vault, "w1", "20260101-100000");
    ASSERT_FALSE(kept.ok());
    EXPECT_TRUE(kept.error().text().starts_with("writing " + (f.backups("w1") / blocked).string() + ": "))
        << kept.error().text();
    EXPECT_TRUE(find_library_world(f.vault, "w1").ok());
  }
}

// Only a world that is leaving needs its name and seed beside its backups; any other backup is
// made and recorded without them.
TEST(BackUpWorld, NameOrSeedFilesThatCannotBeWrittenDoNotFailTheBackup) {
  for (const char* blocked : {"name.txt", "seed.txt"}) {
    SCOPED_TRACE(blocked);
    VaultFixture f;
    // The world has both a name and a seed, so write_snapshot attempts both files and meets the
    // blocked one in either case.
    const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home", .random_seed = 9}, "{}");
    fs::create_directories(f.backups("w1") / blocked / "in the way");
    auto written = back_up_world(f.vault, "w1", world, "20260101-100000");
    ASSERT_TRUE(written.ok()) << written.error().text();
    ASSERT_TRUE(written->has_value());
    EXPECT_EQ(read_meta(f.dir.path(), "w1").snapshot_file, (*written)->filename().string());
  }
}

// A world is removed only against a complete copy, so content that an archive cannot carry must
// stop the deletion. Each case gives the path that the message has to name.
TEST(DeleteVaultWorld, RefusesAWorldThatNoArchiveCanHoldWhole) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& world)> make;  // gives the path named
    const char* ending;
  };
  const char* link = " is a link or a special file, so nothing was changed";
  const char* name = " has a name that a .mcworld archive cannot hold, so nothing was changed";
  // The last two cases add a second file whose name would become the same as the first if invalid
  // bytes were replaced or a backslash were read as a separator. Two files would then share one
  // entry name, so the world is refused instead.
  const std::vector<Case> cases = {
      {"a link to elsewhere", [](const fs::path& w) { fs::create_directory_symlink("/tmp", w / "db" / "elsewhere"); return w / "db" / "elsewhere"; }, link},
      {"a FIFO", [](const fs::path& w) { EXPECT_EQ(::mkfifo((w / "pipe").c_str(), 0644), 0); return w / "pipe"; }, link},
      {"not UTF-8", [](const fs::path& w) { write_file(w / "\xfe.txt", "1"); write_file(w / "\xff.txt", "2"); return w / "\xfe.txt"; }, name},
      {"a backslash", [](const fs::path& w) { write_file(w / "x\\y.txt", "1"); write_file(w / "x" / "y.txt", "2"); return w / "x\\y.txt"; }, name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VaultFixture f;
    const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, "{}");
    const fs::path named = c.make(world);
    auto kept = delete_vault_world(f.vault, "w1", "20260101-100000");
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().text(), display_path(named) + c.ending);
    // The world keeps its level.dat and no kept copy is listed, so a refusal leaves neither a
    // half-removed world nor a stray backup.
    EXPECT_TRUE(fs::is_regular_file(world / "level.dat"));
    EXPECT_TRUE(list_backups(f.vault, "w1").empty());
  }
}

// The path is resolved before it is judged, so links and ".." count by where they lead. It must
// then lie below the backups folder, end in .mcworld and be a regular file; each refused path
// breaks at least one of these.
TEST(DeleteBackupFile, RefusesWhatIsNotABackupOfThisVault) {
  VaultFixture f;
  write_file(f.backups("w1") / "a.mcworld", "x");
  write_file(f.backups("w1") / "notes.txt", "x");
  fs::create_directories(f.backups("w1") / "dir.mcworld");
  write_file(f.dir / "outside" / "b.mcworld", "x");
  fs::create_symlink(f.dir / "outside" / "b.mcworld", f.backups("w1") / "link.mcworld");
  write_file(f.dir / "backupsx" / "c.mcworld", "x");

  // The comparison goes by whole path components, so backupsx does not pass as backups. The
  // backups folder itself is refused because nothing follows the shared part of the path.
  const std::vector<fs::path> refused = {
      f.dir / "outside" / "b.mcworld",
      f.backups("w1") / "link.mcworld",  // resolves outside
      f.backups("w1") / "dir.mcworld",
      f.backups("w1") / "notes.txt",
      f.dir / "backupsx" / "c.mcworld",  // a sibling whose name begins like backups
      f.backups("w1") / ".." / ".." / "outside" / "b.mcworld",
      f.dir / "backups",
  };
  for (const fs::path& path : refused) {
    SCOPED_TRACE(path.string());
    auto deleted = delete_backup_file(f.vault, path);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().text(), display_path(path) + " is not a backup in this vault");
  }
  // The outside archive is reached by three of the refused paths: directly, through the link and
  // through "..". It must survive them all.
  EXPECT_TRUE(fs::exists(f.dir / "outside" / "b.mcworld"));

  // A path that no longer exists cannot be resolved, and that gets its own message instead of the
  // general refusal. The chain holds at least two entries, so the cause stays attached below the
  // message.
  auto gone = delete_backup_file(f.vault, f.backups("w1") / "gone.mcworld");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message(), "that backup is no longer at " + display_path(f.backups("w1") / "gone.mcworld"));
  EXPECT_GE(gone.error().chain().size(), 2u);
}

// Deleting one of two archives must leave the folder and its text files alone; deleting the second
// takes all of them.
TEST(DeleteBackupFile, TheLastArchiveTakesItsFolderAlong) {
  VaultFixture f;
  write_file(f.backups("w1") / "a.mcworld", "x");
  write_file(f.backups("w1") / "b.mcworld", "x");
  write_file(f.backups("w1") / "name.txt", "Home");
  write_file(f.backups("w1") / "seed.txt", "1");
  write_file(f.dir / "backups" / "loose.mcworld", "x");

  ASSERT_TRUE(delete_backup_file(f.vault, f.backups("w1") / "a.mcworld").ok());
  EXPECT_EQ(files_in(f.backups("w1")), (std::vector<std::string>{"b.mcworld", "name.txt", "seed.txt"}));
  ASSERT_TRUE(delete_backup_file(f.vault, f.backups("w1") / "b.mcworld").ok());
  EXPECT_FALSE(fs::exists(f.backups("w1")));
  // The parent of this archive is the backups folder itself. By now nothing else is left in it,
  // and it must still stay.
  ASSERT_TRUE(delete_backup_file(f.vault, f.dir / "backups" / "loose.mcworld").ok());
  EXPECT_TRUE(fs::is_directory(f.dir / "backups"));
}

TEST(ReadNameTxt, TrimmedTextOrNone) {
  // The last content is one byte over 1 MiB and counts as unreadable, the same as a missing file.
  // Text that is blank after trimming also gives none, so a caller never receives an empty name.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"  Home \n", "Home"},
      {" \t\n", std::nullopt},
      {std::string("\xff"), std::nullopt},
      {std::nullopt, std::nullopt},
      {std::string((1 << 20) + 1, 'a'), std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    TempDir dir;
    if (content) write_file(dir / "name.txt", *content);
    EXPECT_EQ(read_name_txt(dir.path()), expected);
  }
}

// Each case sets up two folders, A before B, with optional text files, and an archive holding seed
// 55 and the name "Archived" to fall back on. The fallback differs from every value in the files,
// so the result shows its source.
TEST(BackupGroupInfo, SeedAndNameFromFilesOrTheNewestArchive) {
  TempDir dir;
  testing::write_world_folder(dir / "world", {.level_name = "Archived", .random_seed = 55});
  ASSERT_TRUE(write_snapshot(dir.path(), "src", dir / "world", "20260101-100000").ok());
  const std::vector<BackupFile> backups = {
      {dir / "backups" / "src" / "20260101-100000.mcworld", "20260101-100000", 1}};
  struct Case {
    const char* what;
    std::optional<std::string> seed_a, seed_b, name_a, name_b;
    bool with_backups;
    std::optional<BackupIdentity> expected;
    // A's seed.txt after the call, or none when it must not exist: a seed taken from the archive
    // is written there, while one found in B is not copied over.
    std::optional<std::string> seed_a_after;
  };
  // The first seed.txt that can be read decides even when it is no number: "x7" in A sends the
  // search to the archive and not to the 7 in B. 9223372036854775808 is one more than int64_t can
  // hold and counts the same way, while -9223372036854775808 is the lowest value and is accepted.
  const std::vector<Case> cases = {
      {"seed from B", std::nullopt, "7", std::nullopt, "B name", true, BackupIdentity{7, "B name"}, std::nullopt},
      {"A not a number decides", "x7", "7", "A name", std::nullopt, true, BackupIdentity{55, "A name"}, "55"},
      {"signs and blanks", " +12 \n", std::nullopt, "N", std::nullopt, false, BackupIdentity{12, "N"}, " +12 \n"},
      {"out of range", "9223372036854775808", std::nullopt, "N", std::nullopt, true, BackupIdentity{55, "N"}, "55"},
      {"lowest", "-9223372036854775808", std::nullopt, "N", std::nullopt, false,
       BackupIdentity{INT64_MIN, "N"}, "-9223372036854775808"},
      {"all from the archive", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
       BackupIdentity{55, "Archived"}, "55"},
      {"nothing to go by", std::nullopt, std::nullopt, "N", std::nullopt, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir groups;
    const fs::path a = groups / "A", b = groups / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    if (c.seed_a) write_file(a / "seed.txt", *c.seed_a);
    if (c.seed_b) write_file(b / "seed.txt", *c.seed_b);
    if (c.name_a) write_file(a / "name.txt", *c.name_a);
    if (c.name_b) write_file(b / "name.txt", *c.name_b);
    EXPECT_EQ(backup_group_info({a, b}, c.with_backups ? backups : std::vector<BackupFile>{}), c.expected);
    EXPECT_EQ(fs::exists(a / "seed.txt") ? std::optional(read_file(a / "seed.txt")) : std::nullopt, c.seed_a_after);
    EXPECT_FALSE(fs::exists(a / "name.txt") && !c.name_a);  // the name is never written here
  }
}

// A library entry as list_vault sees it.
LibraryWorld library_entry(const std::string& id, const std::string& name, std::vector<std::string> past = {},
                           std::optional<std::string> origin = std::nullopt) {
  LibraryWorld w;
  w.id = id;
  w.name = name;
  w.past_folders = std::move(past);
  w.origin_folder = std::move(origin);
  return w;
}

// Plain values for comparing a whole grouping at once: order of the sets, key, shown name and
// backup names. Paths and sizes are left out because they change from run to run or do not matter
// here.
struct ExpectedSet {
  std::string key, name;
  std::vector<std::string> backups;
  bool operator==(const ExpectedSet&) const = default;
};

std::vector<ExpectedSet> summary_of(const std::vector<BackupSet>& sets) {
  std::vector<ExpectedSet> out;
  for (const auto& s : sets) out.push_back({s.key, s.name, names_of(s.backups)});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ExpectedSet. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const ExpectedSet& s, std::ostream* os) {
  *os << s.key << "/" << s.name << "[";
  for (const auto& b : s.backups) *os << b << " ";
  *os << "]";
}

// One vault holds every grouping case together, so the test also shows that the cases do not pull
// in each other's backups.
TEST(ListVault, GroupsBackupsByWorld) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  EXPECT_TRUE(list_vault(vault, {}).empty());  // no backups folder at all

  const fs::path world = dir / "src" / "home";
  testing::write_world_folder(world, {.level_name = "Home", .random_seed = 1});
  const fs::path other = dir / "src" / "other";
  testing::write_world_folder(other, {.level_name = "Other", .random_seed = 2});
  const fs::path nameless = dir / "src" / "nameless";
  // Without a name or a seed, write_snapshot leaves neither text file, and the archive cannot
  // supply them either.
  testing::write_world_folder(nameless, {});
  auto snap = [&](const char* key, const fs::path& from, const char* stamp) {
    // A failed ASSERT inside the lambda leaves only the lambda; the test itself goes on and
    // reports further differences below.
    ASSERT_TRUE(write_snapshot(dir.path(), key, from, stamp).ok());
  };
  // w1 in the library, with a game folder F recorded; F's backup joins w1's.
  snap("w1", world, "20260101-100000");
  snap("w1", world, "20260101-120000");
  snap("F", world, "20260101-110000");
  // w2 was deleted from the library; w3 is a later import of the same world (same name and seed).
  snap("w2", other, "20260102-100000-deleted");
  snap("w3", other, "20260103-100000");
  // Same name and seed as w1 but from another game folder: a different world.
  snap("w4", world, "20260104-100000");
  // Nothing to name it by.
  snap("x", nameless, "20260105-100000");
  // Neither of these may form a set: a folder without archives has nothing to show, and an archive
  // lying directly in backups belongs to no folder.
  fs::create_directories(dir / "backups" / "empty");
  write_file(dir / "backups" / "loose.mcworld", "x");

  const std::vector<LibraryWorld> library = {
      library_entry("w1", "Home (vault)", {"F"}),
      library_entry("w3", "Other"),
      library_entry("w4", "Home", {"G"}, "G"),
  };
  const auto sets = list_vault(vault, library);
  // Sets are ordered by their newest backup, here 0105, 0104, 0103 and 0101. The deleted w2 joins
  // w3 through the shared seed 2 and name "Other", and w1 shows the library's name instead of the
  // one in its level.dat.
  EXPECT_EQ(summary_of(sets),
            (std::vector<ExpectedSet>{
                {"x", "Unknown world", {"20260105-100000"}},
                {"w4", "Home", {"20260104-100000"}},
                {"w3", "Other", {"20260103-100000", "20260102-100000-deleted"}},
                {"w1", "Home (vault)", {"20260101-120000", "20260101-110000", "20260101-100000"}},
            }));
  // The placeholder name is only shown. Recording it would make it look like a real name at the
  // next listing.
  EXPECT_FALSE(fs::exists(dir / "backups" / "x" / "name.txt"));
}

TEST(ListVault, NamesAFolderFromItsNewestArchiveAndRecordsIt) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  testing::write_world_folder(dir / "src", {.level_name = "Lost", .random_seed = 3});
  ASSERT_TRUE(write_snapshot(dir.path(), "gone", dir / "src", "20260101-100000").ok());
  // write_snapshot has just written both files, so they are removed to leave the archive as the
  // only source of the name and seed.
  fs::remove(dir / "backups" / "gone" / "name.txt");
  fs::remove(dir / "backups" / "gone" / "seed.txt");

  const auto sets = list_vault(vault, {});
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].key, "gone");
  EXPECT_EQ(sets[0].name, "Lost");
  EXPECT_EQ(read_file(dir / "backups" / "gone" / "name.txt"), "Lost");
  EXPECT_EQ(read_file(dir / "backups" / "gone" / "seed.txt"), "3");
}

// Opening a FIFO for reading waits until something opens it for writing, so code that treats it as
// an archive would hang. The work runs in a child with a five second limit, which turns a hang
// into a failed test.
TEST(ListVault, AFifoNamedLikeABackupIsPassedOverAtOnce) {
  VaultFixture f;
  fs::create_directories(f.backups("w1"));
  const fs::path fifo = f.backups("w1") / "20260101-100000.mcworld";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path world = write_library_world(f.dir.path(), "w1", {.level_name = "Home"}, "{}");
  const auto outcome = testing::run_in_limited_child(
      [&] {
        const std::vector<BackupSet> sets = list_vault(f.vault, {});
        // The FIFO is still listed by its name, so there is one set, but nothing can be read from
        // it and the name stays unknown. The return code tells the steps apart: 1 for the listing,
        // 2 for the backup, 0 when both are right.
        if (sets.size() != 1 || sets[0].name != "Unknown world") return 1;
        // The next backup is made beside it, since a FIFO holds no copy of the world.
        auto made = back_up_world(f.vault, "w1", world, "20260101-100001");
        return made.ok() && made->has_value() ? 0 : 2;
      },
      {.seconds = 5});
  EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

}  // namespace
}  // namespace corvanel
