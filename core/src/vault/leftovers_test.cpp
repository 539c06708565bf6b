/*
 * Runs the tidy-up over vaults and game folders arranged as a killed command would leave them,
 * then checks what went, what stayed and what was put back. A fixture builds a private vault and
 * game worlds folder and supplies process ids of an ended and a live run for the leftovers' names.
 * The table tests list the tree before the call and record the removals during it, so an entry
 * that vanished must be explained by a recorded removal, a temporary's name or a move. Later tests
 * cover interrupted replacements, deletes and put-aways, where the outcome depends on whether
 * another copy holds the same content.
 */
#include "vault/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/process_list.h"
#include "game/test_overrides.h"
#include "mcworld/mcworld.h"
#include "platform/abandoned_files.h"
#include "platform/run_folder.h"
#include "removal/test_overrides.h"
#include "testing/ended_process.h"
#include "testing/tree_snapshot.h"
#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/meta.h"
#include "vault/moving.h"
#include "vault/test_overrides.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::ended_process;
using testing::write_file;
using testing::write_world_folder;

// Member order matters, since members are initialised from top to bottom: the user folders and the
// vault are placed under `dir`, and `worlds` is looked up from the user folders. Destruction runs
// in reverse, so `held` is let go before the temporary directory goes.
struct TidyFixture {
  testing::TempDir dir;
  testing::ScopedUserFolders user_folders{dir.path()};
  ScopedProcessList no_game{{}};
  Vault vault{dir / "vault", {}};
  fs::path worlds = testing::launcher_worlds_dir(user_folders);
  // These ids go into leftover names to stand for the run that wrote them: one belongs to a
  // process that has already ended, the other to this test process, which is running for as long
  // as the test is.
  std::string gone = std::to_string(ended_process());
  std::string alive = std::to_string(::getpid());
  std::optional<RunFolder> held;  // a run folder whose run is still going

  // A run folder named as run `tag` would name it ("{pid}-{n}"), holding `inside` one level down,
  // whose run has ended, or is still going when `keep` is set.
  fs::path run_folder(const fs::path& folder, const std::string& prefix, const std::string& tag, bool keep = false) {
    // The RunFolder object stands for the run. Left in this local it is destroyed on return, and
    // the folder then counts as left by an ended run; moved into `held` it lives as long as the
    // fixture. The path is copied first because `made` may be moved from.
    auto made = RunFolder::create(folder / (prefix + tag));
    EXPECT_TRUE(made.ok());
    const fs::path path = made->path();
    if (keep) held.emplace(std::move(*made));
    return path;
  }

  // The three vault folders exist from the start, so a case can write straight into them and the
  // listing before the tidy-up has a tree to walk.
  TidyFixture() {
    for (const char* folder : {"library", "backups", "exports"}) fs::create_directories(vault.root / folder);
  }
  // Drops the five characters of "game:" and resolves the rest under the worlds folder;
  // "game:../.corvanel-play.7-0" therefore names an entry beside that folder, not in it. Other
  // paths are taken under the vault root.
  fs::path at(const std::string& relative) const {
    return relative.starts_with("game:") ? worlds / relative.substr(5) : vault.root / relative;
  }
};

// Collects paths, not contents, down to the deepest file. It has to run before the tidy-up, since
// afterwards there is no other trace of what used to be there.
std::vector<fs::path> every_entry(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) out.push_back(entry.path());
  return out;
}

// Whatever the tidy-up took away went through the removal gate, or was a temporary of an ended run;
// what lay under `moved_from` counts as it is now under `moved_to`.
void expect_every_removal_gated(const std::vector<fs::path>& before, const std::vector<RemovalRecord>& removals,
                                const fs::path& moved_from = {}, const fs::path& moved_to = {}) {
  // A path is accounted for when it or a folder above it was removed through the gate: one record
  // for library/w1 also covers library/w1/world.new/level.dat. Temporaries are accepted by their
  // name alone, as they are removed without a record.
  const auto gated = [&](const fs::path& path) {
    if (temp_file_writer(path.filename().native())) return true;
    for (fs::path up = path; up.has_relative_path(); up = up.parent_path()) {
      for (const RemovalRecord& removal : removals) {
        if (removal.path == up) return true;
      }
      // The parent of a root is the root itself, so a climb that no longer changes the path has to
      // end here.
      if (up == up.parent_path()) break;
    }
    return false;
  };
  for (const fs::path& entry : before) {
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link still counts as present.
    // Entries that are still there need no explanation.
    if (fs::symlink_status(entry, ec).type() != fs::file_type::not_found) continue;
    // An entry under `moved_from` gives a path such as "db/000001.ldb", the folder itself gives
    // ".", and one outside starts with "..". Only the first two are looked up again under
    // `moved_to`; for a world.old moved to world, world.old/db/000001.ldb is expected at
    // world/db/000001.ldb, or to have been removed there through the gate.
    const fs::path relative = entry.lexically_relative(moved_from);
    if (!moved_from.empty() && !moved_to.empty() && !relative.empty() && *relative.begin() != "..") {
      const fs::path now = relative == "." ? moved_to : moved_to / relative;
      EXPECT_TRUE(fs::exists(now) || gated(now)) << entry << " went without passing the removal gate";
      continue;
    }
    EXPECT_TRUE(gated(entry)) << entry << " went without passing the removal gate";
  }
}

// One table row: `make` builds the leftover in a fresh fixture, and `path` is the entry whose
// survival is checked. GONE and ALIVE in `path` stand for the fixture's process ids, which are not
// known when the table is written.
struct Leftover {
  const char* what;
  std::function<void(TidyFixture&)> make;
  std::string path;  // under the vault root, or "game:..." under the game's worlds folder
  bool tidied;
};

TEST(TidyLeftovers, RemovesWhatAKilledCommandLeftAndNothingThatMayBeTheOnlyCopy) {
  // Name "A" and seed 3 are repeated by the staging cases further down, so that their folders
  // match this library world and count as its copies.
  const auto library_world = [](TidyFixture& f, const std::string& id) {
    testing::write_library_world(f.vault.root, id, {.level_name = "A", .random_seed = 3}, R"({"origin":"local"})");
  };
  const std::vector<Leftover> cases = {
      // Library folders.
      {"staged world that was never put in place",
       [](TidyFixture& f) { write_world_folder(f.vault.root / "library/w1/world.new", {.level_name = "A"}, "a"); },
       "library/w1", true},
      {"staged world with its record but not put in place",
       [](TidyFixture& f) {
         // With no `world` in place, world.new and meta.json are both names the store makes
         // itself, so the whole of library/w1 may go, not just the staged copy.
         write_world_folder(f.vault.root / "library/w1/world.new", {.level_name = "A"}, "a");
         write_file(f.vault.root / "library/w1/meta.json", "{}");
       },
       "library/w1", true},
      {"a replacement's copy whose world was removed by hand",
       [](TidyFixture& f) {
         write_world_folder(f.vault.root / "library/w1/world.new", {.level_name = "A"}, "replaced");
         // The note is what saves this folder: its name is not among those allowed in a claim that
         // was never completed. It shows that a replacement ran here, so world.new may be the
         // replaced world and the only copy left.
         write_file(f.vault.root / "library/w1/.corvanel-swap", "1");
         write_file(f.vault.root / "library/w1/meta.json", "{}");
       },
       "library/w1/world.new", false},
      {"an empty claim", [](TidyFixture& f) { fs::create_directories(f.vault.root / "library/w1"); }, "library/w1", true},
      {"a folder holding something the store never makes",
       [](TidyFixture& f) { write_file(f.vault.root / "library/notes/todo.txt", "mine"); },
       "library/notes/todo.txt", false},
      {"a replacement's copies beside a whole world",
       [&](TidyFixture& f) {
         // Here `world` has its level.dat, so the leftovers beside it are settled against a whole
         // world instead of the folder being judged as an unfinished claim.
         library_world(f, "w1");
         write_world_folder(f.vault.root / "library/w1/world.new", {.level_name = "A"}, "new");
         write_world_folder(f.vault.root / "library/w1/world.old", {.level_name = "A"}, "old");
       },
       "library/w1/world.new", true},
      {"a replacement's old copy that no backup holds (it becomes a backup first)",
       [&](TidyFixture& f) {
         library_world(f, "w1");
         write_world_folder(f.vault.root / "library/w1/world.old", {.level_name = "A"}, "old");
       },
       "library/w1/world.old", true},
      {"a replacement's old copy that a backup holds",
       [&](TidyFixture& f) {
         library_world(f, "w1");
         const fs::path old = f.vault.root / "library/w1/world.old";
         write_world_folder(old, {.level_name = "A"}, "old");
         // The backup is made from world.old itself, so its content is already held when the
         // tidy-up looks and no further backup has to be written before it goes.
         ASSERT_TRUE(write_snapshot(f.vault.root, "w1", old, "20260101-100000").ok());
       },
       "library/w1/world.old", true},
      {"a world that lost its level.dat, with an older kept copy that opens",
       [](TidyFixture& f) {
         const fs::path w = f.vault.root / "library/w1/world";
         write_world_folder(w, {.level_name = "A"}, "a");
         ASSERT_TRUE(write_snapshot(f.vault.root, "w1", w, "20260101-100000-deleted").ok());
         // Written after the backup, so this file exists nowhere else. Though the world no longer
         // opens and an older copy does, removing it would lose this progress.
         write_file(w / "db" / "000010.ldb", "newest progress");
         fs::remove(w / "level.dat");
       },
       "library/w1/world/db/000010.ldb", false},
      {"trash of an ended run",
       [](TidyFixture& f) { write_world_folder(f.run_folder(f.vault.root / "library", ".corvanel-trash.", f.gone + "-0") / "w1", {}, "a"); },
       "library/.corvanel-trash.GONE-0", true},
      {"trash of a run killed before it made its lock file",
       [](TidyFixture& f) { fs::create_directories(f.vault.root / "library" / (".corvanel-trash." + f.gone + "-0")); },
       "library/.corvanel-trash.GONE-0", true},
      {"world without level.dat and no kept copy",
       [](TidyFixture& f) {
         const fs::path w = f.vault.root / "library/w1/world";
         write_world_folder(w, {.level_name = "A"}, "a");
         // Taken while the world was still whole, under a stamp without "-deleted", so it is a
         // regular backup. Even with that backup present, a `world` folder lacking level.dat is
         // left alone.
         ASSERT_TRUE(write_snapshot(f.vault.root, "w1", w, "20260101-100000").ok());
         fs::remove(w / "level.dat");
       },
       "library/w1/world", false},
      // Temporaries: those of a run that has ended go, wherever they are; a live run's stay.
      {"record temporary of an ended run",
       [&](TidyFixture& f) {
         library_world(f, "w1");
         write_file(f.vault.root / ("library/w1/.meta.json." + f.gone + "-1.tmp"), "{");
       },
       "library/w1/.meta.json.GONE-1.tmp", true},
      {"partial backup of an ended run, its world gone",
       [](TidyFixture& f) {
         // A finished archive beside the partial one keeps the folder from counting as emptied, so
         // the partial file has to go on its own account, by the ended process id in its name.
         write_file(f.vault.root / "backups/G=/20250101-100000.mcworld", "PK");
         write_file(f.vault.root / ("backups/G=/.20260101-100000.mcworld." + f.gone + "-0.partial"), "PK");
       },
       "backups/G=/.20260101-100000.mcworld.GONE-0.partial", true},
      {"partial export of an ended run",
       [](TidyFixture& f) { write_file(f.vault.root / ("exports/.Home.mcworld." + f.gone + "-3.partial"), "PK"); },
       "exports/.Home.mcworld.GONE-3.partial", true},
      {"partial export of a live run",
       [](TidyFixture& f) { write_file(f.vault.root / ("exports/.Home.mcworld." + f.alive + "-3.partial"), "PK"); },
       "exports/.Home.mcworld.ALIVE-3.partial", false},
      {"a hidden file that is no temporary",
       [](TidyFixture& f) { write_file(f.vault.root / "exports/.Home.mcworld.partial", "PK"); },
       "exports/.Home.mcworld.partial", false},
      // Backups folders and exports: a transfer's archive stays until the next transfer of its slot
      // replaces it, since an export may have its name.
      {"a backups folder with nothing but its name and seed",
       [](TidyFixture& f) {
         // These two names only describe backups. With no archive beside them they describe
         // nothing, so the folder goes; the next case shows that one other file is enough to keep
         // it.
         write_file(f.vault.root / "backups/w1/name.txt", "A");
         write_file(f.vault.root / "backups/w1/seed.txt", "3");
       },
       "backups/w1", true},
      {"a backups folder holding a file of the player's",
       [](TidyFixture& f) { write_file(f.vault.root / "backups/w1/readme.txt", "mine"); },
       "backups/w1/readme.txt", false},
      {"a Realm download's archive", [](TidyFixture& f) { write_file(f.vault.root / "exports/realm-12-slot1.mcworld", "P"); },
       "exports/realm-12-slot1.mcworld", false},
      {"a slot's previous world on its way in",
       [](TidyFixture& f) { write_file(f.vault.root / "exports/realm-12-slot3-before-20260101-100000.mcworld", "P"); },
       "exports/realm-12-slot3-before-20260101-100000.mcworld", false},
      {"an upload's archive", [](TidyFixture& f) { write_file(f.vault.root / "exports/upload-12-slot2.mcworld", "P"); },
       "exports/upload-12-slot2.mcworld", false},
      {"an export of a world whose name only starts like one",
       [](TidyFixture& f) { write_file(f.vault.root / "exports/realm-12-slot1 copy.mcworld", "P"); },
       "exports/realm-12-slot1 copy.mcworld", false},
      // The game's folders: run folders go by their lock, whatever process id their name holds.
      {"play's run folder of an ended run, beside the worlds folder",
       [](TidyFixture& f) {
         // The name carries the id of this running test, yet the run folder's own run has ended.
         // Going by the id would keep the folder for good once an unrelated process had taken that
         // number.
         write_world_folder(f.run_folder(f.worlds.parent_path(), ".corvanel-play.", f.alive + "-0") / "CN1", {}, "a");
       },
       "game:../.corvanel-play.ALIVE-0", true},
      {"play's run folder inside the worlds folder, its run killed mid-copy",
       [](TidyFixture& f) { write_file(f.run_folder(f.worlds, ".corvanel-play.", f.gone + "-0") / "CN1/db/1.ldb", "a"); },
       "game:.corvanel-play.GONE-0", true},
      {"play's run folder whose run holds its lock, its process id unknown here",
       [](TidyFixture& f) {
         // The reverse of the earlier case: the id in the name belongs to an ended process, but
         // `keep` holds the run folder open, so it must stay. This is what a run looks like from a
         // place where its process id is not visible.
         write_world_folder(f.run_folder(f.worlds.parent_path(), ".corvanel-play.", f.gone + "-0", true) / "CN1", {}, "a");
       },
       "game:../.corvanel-play.GONE-0/CN1/level.dat", false},
      {"play's run folder of a run killed before it made its lock file",
       [](TidyFixture& f) { fs::create_directories(f.worlds.parent_path() / (".corvanel-play." + f.gone + "-0")); },
       "game:../.corvanel-play.GONE-0", true},
      {"trash of an ended run in the worlds folder",
       [](TidyFixture& f) { write_world_folder(f.run_folder(f.worlds, ".corvanel-trash.", f.gone + "-0") / "G", {}, "a"); },
       "game:.corvanel-trash.GONE-0", true},
      // The earlier release's staging folders hold no lock: their run is told by its process id.
      {"play's staging folder of an ended run beside the worlds folder, a library world's copy",
       [library_world](TidyFixture& f) {
         library_world(f, "w1");
         // Same name and seed as library world w1, and no payload given, so the staged folder
         // holds nothing that the library lacks. An ended process id alone would not be enough to
         // remove it.
         write_world_folder(f.worlds.parent_path() / (".corvanel-play." + f.gone + "-0.CN1"), {.level_name = "A", .random_seed = 3});
       },
       "game:../.corvanel-play.GONE-0.CN1", true},
      // A world of the player's that only bears such a name is no copy of the store's.
      {"a world of the player's beside the worlds folder, named like play's staging folder",
       [library_world](TidyFixture& f) {
         library_world(f, "w1");
         // The name fits the staging pattern and the process id has ended, but the content differs
         // from w1, so this may be the player's only copy and stays.
         write_world_folder(f.worlds.parent_path() / (".corvanel-play." + f.gone + "-0.CN1"), {}, "a");
       },
       "game:../.corvanel-play.GONE-0.CN1", false},
      {"play's staging folder of an ended run inside the worlds folder, a library world's copy",
       [library_world](TidyFixture& f) {
         library_world(f, "w1");
         write_world_folder(f.worlds / (".corvanel-play." + f.gone + "-0.CN1"), {.level_name = "A", .random_seed = 3});
       },
       "game:.corvanel-play.GONE-0.CN1", true},
      {"play's staging folder of an ended run inside the worlds folder, its copy cut short",
       [library_world](TidyFixture& f) {
         library_world(f, "w1");
         const fs::path staged = f.worlds / (".corvanel-play." + f.gone + "-0.CN1");
         write_world_folder(staged, {.level_name = "A", .random_seed = 3});
         // A copy cut short lacks files but has none of its own. What is left is still found in
         // the library world, so a missing file does not stop the removal.
         fs::remove(staged / "db" / "000001.ldb");
       },
       "game:.corvanel-play.GONE-0.CN1", true},
      {"play's staging folder of an ended run inside the worlds folder, cut short before its level.dat",
       [library_world](TidyFixture& f) {
         library_world(f, "w1");
         write_file(f.worlds / (".corvanel-play." + f.gone + "-0.CN1") / "db" / "000001.ldb", "chunk data");
       },
       "game:.corvanel-play.GONE-0.CN1", true},
      {"play's staging folder of an ended run inside the worlds folder, holding a file of its own",
       [library_world](TidyFixture& f) {
         library_world(f, "w1");
         // One file that the library world does not have is enough to keep the folder, even
         // without a level.dat: it may have been written by the game after the copy was made.
         write_file(f.worlds / (".corvanel-play." + f.gone + "-0.CN1") / "db" / "000077.ldb", "new");
       },
       "game:.corvanel-play.GONE-0.CN1", false},
      {"play's staging folder of a live run",
       [](TidyFixture& f) { write_world_folder(f.worlds.parent_path() / (".corvanel-play." + f.alive + "-0.CN1"), {}, "a"); },
       "game:../.corvanel-play.ALIVE-0.CN1", false},
      {"a folder of the player's that looks hidden",
       [](TidyFixture& f) { write_world_folder(f.worlds.parent_path() / ".CN1.partial", {}, "a"); },
       "game:../.CN1.partial", false},
  };
  for (const Leftover& c : cases) {
    SCOPED_TRACE(c.what);
    TidyFixture f;
    c.make(f);
    std::string path = c.path;
    // Swaps the placeholder for the real id: if the ended process was 4321,
    // "library/.corvanel-trash.GONE-0" becomes "library/.corvanel-trash.4321-0". A path without a
    // placeholder is left as it is.
    for (const auto& [mark, pid] : {std::pair{std::string("GONE"), f.gone}, std::pair{std::string("ALIVE"), f.alive}}) {
      if (const size_t at = path.find(mark); at != std::string::npos) path.replace(at, mark.size(), pid);
    }
    // Guards the rows that expect a removal: with a mistyped path the entry would be absent from
    // the start, and the check after the tidy-up would pass without proving anything.
    ASSERT_TRUE(fs::exists(f.at(path)));
    const std::vector<fs::path> before = every_entry(f.dir.path());
    // Has to be in place before the tidy-up starts, or removals would go unrecorded and be
    // reported as having missed the gate.
    ScopedRemovalLog log;
    tidy_leftovers(f.vault);
    EXPECT_EQ(fs::exists(f.at(path)), !c.tidied);
    expect_every_removal_gated(before, log.records());
  }
}

// A replacement on a file system that cannot exchange two folders (FUSE, network shares), stopped
// between its two renames: world is gone and world.old whole. The tidy-up puts world.old back,
// as the listing would, and then settles the copy that was being made beside it.
TEST(TidyLeftovers, AReplacementStoppedBetweenItsRenamesIsRolledBack) {
  TidyFixture f;
  testing::write_library_world(f.vault.root, "w1", {.level_name = "A"}, R"({"origin":"local"})");
  const fs::path folder = f.vault.root / "library/w1";
  // Reproduces the moment between the two renames: the folder has world.old and its record, but no
  // `world`.
  fs::rename(folder / "world", folder / "world.old");
  const testing::TreeSnapshot old = testing::snapshot_tree(folder / "world.old");
  write_world_folder(folder / "world.new", {.level_name = "A"}, "the new copy");
  struct stat staged;
  ASSERT_EQ(::stat((folder / "world.new").c_str(), &staged), 0);
  // The note holds the inode number of world.new, which marks it as the staged copy. An inode
  // number stays with a folder when it is renamed, so it tells the new copy from the replaced one
  // whatever name each has at the time.
  write_file(folder / ".corvanel-swap", std::to_string(staged.st_ino));
  const std::vector<fs::path> before = every_entry(f.dir.path());
  ScopedRemovalLog log;
  tidy_leftovers(f.vault);
  EXPECT_EQ(testing::snapshot_tree(folder / "world"), old);
  // Besides the world being back, this count shows that world.new, world.old and the note are
  // gone.
  EXPECT_EQ(testing::entries_of(folder).size(), 2u);  // world and meta.json
  // The files that were listed under world.old before the call are looked for under `world`, since
  // the rollback renames them and no removal accounts for their old paths.
  expect_every_removal_gated(before, log.records(), folder / "world.old", folder / "world");
}

// The earlier release staged play's copy inside the worlds folder, where the game lists it: one the
// player played since comes back under the folder name play meant for it.
TEST(TidyLeftovers, AnEarlierPlayCopyThePlayerPlayedComesBackUnderItsOwnName) {
  TidyFixture f;
  testing::write_library_world(f.vault.root, "w1", {.level_name = "A", .random_seed = 3}, R"({"origin":"local"})");
  const fs::path staged = f.worlds / (".corvanel-play." + f.gone + "-0.CN1");
  // Same name and seed as w1 but another payload, so it no longer counts as a plain copy. The part
  // of the folder name after the process id and counter, "CN1", is the name it must come back
  // under.
  write_world_folder(staged, {.level_name = "A", .random_seed = 3}, "played");
  // Taken before the tidy-up because the folder is moved; comparing afterwards shows that the
  // played content came through unchanged.
  const std::string played = world_fingerprint(staged);
  tidy_leftovers(f.vault);
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(world_fingerprint(f.worlds / "CN1"), played);
}

// What a delete records before it sets its world aside: the kept copy of `world`, with its
// fingerprint and size, in the record of library/w1.
fs::path record_kept_copy(TidyFixture& f, const fs::path& world) {
  // The copy comes first because its file name and size go into the record. The fingerprint is
  // that of the folder as it is now, so a later write to the world makes the record stop matching,
  // which one of the cases below relies on.
  auto kept = write_snapshot(f.vault.root, "w1", world, "20260101-100000-deleted");
  EXPECT_TRUE(kept.ok());
  Meta meta;
  meta.snapshot_fingerprint = world_fingerprint(world);
  meta.snapshot_file = kept->filename().string();
  meta.snapshot_size = fs::file_size(*kept);
  EXPECT_TRUE(write_meta(f.vault.root, "w1", meta).ok());
  return *kept;
}

// A delete killed once its world was set aside is finished when the copy it made is there, whole
// and recorded, and undone otherwise.
TEST(TidyLeftovers, ASetAsideWorldIsFinishedOnlyWhenItsCopyIsRecordedElsePutBack) {
  {
    SCOPED_TRACE("a delete whose kept copy is recorded");
    TidyFixture f;
    const fs::path folder = f.vault.root / "library/w1";
    write_world_folder(folder / "world.removing", {.level_name = "A"}, "a");
    const fs::path kept = record_kept_copy(f, folder / "world.removing");
    tidy_leftovers(f.vault);
    // The whole library folder goes, its record included, since the delete is carried through to
    // its end. The kept copy lives under backups and is not touched by that.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(kept));
  }
  // Two ways to lack proof, with one outcome. In the first pass the record names no copy at all;
  // in the second it names a real archive of this world, but with a fingerprint that was not
  // computed from it. Both must bring the world back.
  for (const bool damaged_copy : {false, true}) {
    SCOPED_TRACE(damaged_copy ? "a delete whose kept copy no longer holds the world" : "a removal with no kept copy");
    TidyFixture f;
    const fs::path folder = f.vault.root / "library/w1";
    write_world_folder(folder / "world.removing", {.level_name = "A"}, "a");
    Meta meta;
    if (damaged_copy) {
      auto kept = write_snapshot(f.vault.root, "w1", folder / "world.removing", "20260101-100000-deleted");
      ASSERT_TRUE(kept.ok());
      meta.snapshot_fingerprint = "1-1-0000000000000000";
      meta.snapshot_file = kept->filename().string();
    }
    ASSERT_TRUE(write_meta(f.vault.root, "w1", meta).ok());
    tidy_leftovers(f.vault);
    EXPECT_TRUE(fs::exists(folder / "world" / "level.dat"));
    EXPECT_FALSE(fs::exists(folder / "world.removing"));
  }
  {
    SCOPED_TRACE("a world set aside that lost its level.dat stays set aside");
    TidyFixture f;
    const fs::path folder = f.vault.root / "library/w1";
    write_world_folder(folder / "world.removing", {.level_name = "A"}, "a");
    // Without level.dat the folder is not a whole world to put back, and no copy is recorded that
    // would allow finishing the delete. It stays under its set-aside name with its db files, which
    // also keeps library/w1 from being removed as an empty claim.
    fs::remove(folder / "world.removing" / "level.dat");
    tidy_leftovers(f.vault);
    EXPECT_TRUE(fs::exists(folder / "world.removing" / "db"));
  }
  {
    SCOPED_TRACE("a delete whose world changed after its kept copy was made");
    TidyFixture f;
    const fs::path folder = f.vault.root / "library/w1";
    write_world_folder(folder / "world.removing", {.level_name = "A"}, "a");
    const fs::path kept = record_kept_copy(f, folder / "world.removing");
    // Changes the world after its fingerprint was recorded. The archive is intact but lacks this
    // file, so finishing the delete would lose it; the world has to come back with the file in it.
    write_file(folder / "world.removing" / "db" / "000010.ldb", "played");
    tidy_leftovers(f.vault);
    EXPECT_TRUE(fs::exists(folder / "world" / "db" / "000010.ldb"));
  }
}

// The world folders under `root` whose db file holds `payload`, as write_world_folder wrote it.
std::vector<fs::path> worlds_holding(const fs::path& root, const std::string& payload) {
  // Looks for db/000001.ldb and climbs two levels, so G/db/000001.ldb yields G. Adding 000010.ldb
  // or removing level.dat does not hide a world from this search, and one written with another
  // payload is not matched.
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& path = entry.path();
    if (path.filename() == "000001.ldb" && path.parent_path().filename() == "db" && testing::read_file(path) == payload) {
      out.push_back(path.parent_path().parent_path());
    }
  }
  return out;
}

// A put-away killed once it had set its game folder "G" aside, then whatever the player did next:
// the world goes only through the gate, when this vault's library world recorded for "G" holds the
// same content now; any other is put back under its own name, or stays one level down in a run
// folder, where the game does not list it, while that name is taken. So does a world the earlier
// release set aside, under its older name at the top of the worlds folder.
TEST(TidyLeftovers, AWorldPutAwayIsRemovedOnlyWhileItsRecordedCopyHoldsItElsePutBack) {
  // Removed means gone through the gate with its copy proved, PutBack means listed again as "G" in
  // the worlds folder, and Stays means kept out of the game's sight in a run folder.
  enum class Outcome { Removed, PutBack, Stays };
  struct Case {
    const char* what;
    bool earlier_release;
    bool saved;                                               // the vault holds the copy recorded for "G"
    std::function<void(TidyFixture&, const fs::path&)> then;  // the player's steps after the kill
    Outcome outcome;
  };
  const auto nothing = [](TidyFixture&, const fs::path&) {};
  const auto played = [](TidyFixture&, const fs::path& world) { write_file(world / "db" / "000010.ldb", "played"); };
  const auto level_dat_gone = [](TidyFixture&, const fs::path& world) { fs::remove(world / "level.dat"); };
  const std::vector<Case> cases = {
      {"its recorded copy holds it", false, true, nothing, Outcome::Removed},
      {"its taking apart cut short once level.dat went", false, true, level_dat_gone, Outcome::Removed},
      {"a tidy-up cut short as it put level.dat back", false, true,
       [](TidyFixture& f, const fs::path& world) {
         fs::remove(world / "level.dat");
         // A half-written temporary of an ended run is not part of the world. It must not make the
         // folder look as if it held something the recorded copy lacks, so the outcome is still a
         // removal.
         write_file(world / (".level.dat." + f.gone + "-0.tmp"), "half");
       },
       Outcome::Removed},
      {"played after the kill", false, true, played, Outcome::PutBack},
      {"no copy in this vault", false, false, nothing, Outcome::PutBack},
      {"played, and a new world took its name", false, true,
       [](TidyFixture& f, const fs::path& world) {
         write_file(world / "db" / "000010.ldb", "played");
         // With "G" taken by a new world, the set-aside one cannot return under its name, and the
         // played file rules out removing it. Neither world may replace the other.
         write_world_folder(f.worlds / "G", {.level_name = "New"}, "new");
       },
       Outcome::Stays},
      {"its record no longer names the folder", false, true,
       [](TidyFixture& f, const fs::path&) {
         const std::string id = list_library_worlds(f.vault)->front().id;
         Meta meta = read_meta(f.vault.root, id);
         // The content still matches the library world, but that record now points to another
         // folder. Equal content alone is not enough: the copy must also be the one recorded for
         // "G".
         meta.origin_folder = "Elsewhere";
         ASSERT_TRUE(write_meta(f.vault.root, id, meta).ok());
       },
       Outcome::PutBack},
      {"the earlier release's, its recorded copy holds it", true, true, nothing, Outcome::Removed},
      {"the earlier release's, played", true, true, played, Outcome::PutBack},
      {"the earlier release's, taken apart beyond its level.dat", true, true,
       [](TidyFixture&, const fs::path& world) {
         fs::remove(world / "level.dat");
         fs::remove(world / "levelname.txt");
       },
       Outcome::Removed},
      {"the earlier release's, taken apart, no copy in this vault", true, false, level_dat_gone, Outcome::Stays},
  };
  // Used for both the folder saved into the vault and the one set aside, so the two start out with
  // the same content and only the steps in `then` can make them differ.
  const auto write_world = [](const fs::path& world) {
    write_world_folder(world, {.level_name = "A", .random_seed = 3}, "a");
    write_file(world / "levelname.txt", "A");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TidyFixture f;
    std::string id;
    if (c.saved) {
      write_world(f.worlds / "copy");
      auto saved = save_world_into_vault(f.vault, f.worlds / "copy", "G", "20260101-100000");
      ASSERT_TRUE(saved.ok()) << saved.error().text();
      id = saved->id;
      // The source was needed only for saving. Left in place, it would hold the same payload and
      // be found by worlds_holding as if it were the world put away.
      fs::remove_all(f.worlds / "copy");
    }
    // The two layouts differ in depth: the earlier one is itself the world, named
    // ".corvanel-removing.{pid}-0.G", while the current one is a run folder with the world inside
    // as "G".
    const fs::path world = c.earlier_release ? f.worlds / (".corvanel-removing." + f.gone + "-0.G")
                                             : f.run_folder(f.worlds, ".corvanel-removing.", f.gone + "-0") / "G";
    write_world(world);
    c.then(f, world);
    // Measured after the player's steps, so a world put back is compared with what the player
    // left, not with what was first written.
    const std::string content = world_fingerprint(world);
    const bool whole = fs::exists(world / "level.dat");
    const std::vector<fs::path> before = every_entry(f.dir.path());

    ScopedRemovalLog log;
    tidy_leftovers(f.vault);
    const std::vector<RemovalRecord> removals = log.records();
    std::vector<fs::path> proved;
    for (const RemovalRecord& removal : removals) {
      // Counts only removals backed by a proof and made at a path ending in "G". An earlier
      // release's folder has a longer name, so it must have been moved to one called "G" before it
      // is removed.
      if (removal.reason == RemovalRecord::Reason::Proved && removal.path.filename() == "G") proved.push_back(removal.path);
    }
    const std::vector<fs::path> now = worlds_holding(f.worlds, "a");
    // Tells the check where the world went: to the place where its payload is found now, or else
    // to the path it had when the gate removed it. With neither, the target is empty and vanished
    // entries must be accounted for at their old paths.
    expect_every_removal_gated(before, removals, world, !now.empty() ? now[0] : !proved.empty() ? proved[0] : fs::path());
    EXPECT_EQ(proved.size(), c.outcome == Outcome::Removed ? 1u : 0u);
    size_t left_of_the_stores = 0;
    for (const auto& entry : fs::directory_iterator(f.worlds)) {
      // Adds one for each name with the store's prefix at the top of the worlds folder. Only a
      // world that stays may leave such a folder, so emptied run folders and trash must be gone
      // too.
      left_of_the_stores += entry.path().filename().string().starts_with(".corvanel-");
    }
    EXPECT_EQ(left_of_the_stores, c.outcome == Outcome::Stays ? 1u : 0u);
    switch (c.outcome) {
      case Outcome::Removed:
        EXPECT_EQ(now, std::vector<fs::path>{});
        // The record no longer names a game folder once the world is gone from there. `id` is set
        // here because the rows expecting a removal have `saved` true.
        EXPECT_EQ(read_meta(f.vault.root, id).origin_folder, std::nullopt);  // the put-away is complete
        break;
      case Outcome::PutBack:
        EXPECT_EQ(now, std::vector<fs::path>{f.worlds / "G"});
        EXPECT_EQ(world_fingerprint(f.worlds / "G"), content);
        break;
      case Outcome::Stays:
        ASSERT_EQ(now.size(), 1u);
        // The parent is checked, so the world must lie inside a run folder. An earlier release's
        // world starts directly under the worlds folder and therefore has to be moved one level
        // down to pass.
        EXPECT_TRUE(now[0].parent_path().filename().string().starts_with(".corvanel-removing.")) << now[0];
        // A whole world that stays keeps its level.dat, and one that had lost it does not get it
        // back, since there is no proven copy to complete it from.
        EXPECT_EQ(fs::exists(now[0] / "level.dat"), whole) << "what was taken apart is not made listable";
        break;
    }
  }
}

}  // namespace
}  // namespace corvanel
