/*
 * Exercises the vault's listing, lookup, removal and naming functions on real folders built in a
 * temporary directory, then checks the returned values and, where a call may write or delete, what
 * is left on disk. The usual path is to write world folders under library/, call the function on a
 * Vault rooted there, and read the files back independently. A listing can change the disk by
 * storing a missing size or rolling back a replacement, so several tests pin down when that
 * happens and when it must not. The lock tests depend on which thread holds the vault or record
 * lock.
 */
#include "vault/library.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/vault_lock.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_library_world;

// Keeps the listing's order, so one comparison checks both which worlds were listed and how they
// were sorted.
std::vector<std::string> ids_of(const std::vector<LibraryWorld>& worlds) {
  std::vector<std::string> ids;
  for (const auto& w : worlds) ids.push_back(w.id);
  return ids;
}

// Neither a vault without library/ nor one with an empty library/ is an error; both give a
// successful empty list.
TEST(ListLibraryWorlds, MissingOrEmptyLibraryIsEmpty) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  auto missing = list_library_worlds(vault);
  ASSERT_TRUE(missing.ok()) << missing.error().text();
  EXPECT_TRUE(missing->empty());
  // The same Vault is listed again after the folder appears, which works because each listing
  // reads the disk anew.
  fs::create_directories(dir / "library");
  auto empty = list_library_worlds(vault);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// The worlds are created out of order, so neither creation order nor plain name order can produce
// the expected result. With last_played 300 and 100, wb precedes wa; wc and wd have no time, count
// as the lowest possible value and tie, so their folder names decide.
TEST(ListLibraryWorlds, ListsOnlyWorldsMostRecentlyPlayedFirst) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  write_library_world(dir.path(), "wd", {.level_name = "D"});
  write_library_world(dir.path(), "wa", {.level_name = "A", .last_played = 100});
  write_library_world(dir.path(), "wc", {.level_name = "C"});
  write_library_world(dir.path(), "wb", {.level_name = "B", .last_played = 300});
  // From here on come four entries that must be skipped, each failing the check for a regular file
  // at world/level.dat: a plain file, an empty folder, a world holding only db data, and a
  // level.dat that is itself a folder.
  write_file(dir / "library" / "stray.txt", "not a world");
  fs::create_directories(dir / "library" / "empty");
  write_file(dir / "library" / "half" / "world" / "db" / "CURRENT", "x");
  fs::create_directories(dir / "library" / "dirdat" / "world" / "level.dat");

  auto worlds = list_library_worlds(vault);
  ASSERT_TRUE(worlds.ok()) << worlds.error().text();
  // Never played worlds come last and keep the folder names' order among themselves.
  EXPECT_EQ(ids_of(*worlds), (std::vector<std::string>{"wb", "wa", "wc", "wd"}));
  EXPECT_EQ((*worlds)[0].world, dir / "library" / "wb" / "world");
}

TEST(ListLibraryWorlds, NamesModesAndVersions) {
  struct Case {
    const char* what;
    std::optional<std::string> level_dat;  // bytes; none: no usable level.dat
    std::optional<std::string> levelname_txt;
    std::string name, mode;
    std::optional<int64_t> last_played;
    std::optional<std::string> version;
  };
  // The rows follow the order of name sources: a LevelName wins even when empty, then the trimmed
  // levelname.txt, then "<unnamed>". A blank levelname.txt still counts as found and gives "",
  // while one that is not valid text counts as absent. The mode is "-" when no game type could be
  // read and "?" when one was read but is not 0, 1 or 2.
  const std::vector<Case> cases = {
      {"survival", testing::level_dat_bytes({.level_name = "Home", .game_type = 0, .last_played = 5,
                                             .version = {1, 21, 50, 7, 0}}),
       "Ignored", "Home", "Survival", 5, "1.21.50.7.0"},
      {"creative", testing::level_dat_bytes({.level_name = "C", .game_type = 1}), {}, "C", "Creative", {}, {}},
      {"adventure", testing::level_dat_bytes({.level_name = "A", .game_type = 2}), {}, "A", "Adventure", {}, {}},
      {"odd mode", testing::level_dat_bytes({.level_name = "O", .game_type = 7}), {}, "O", "?", {}, {}},
      {"no game type", testing::level_dat_bytes({.level_name = "N"}), {}, "N", "-", {}, {}},
      {"empty LevelName wins", testing::level_dat_bytes({.level_name = ""}), "Other", "", "-", {}, {}},
      {"no LevelName", testing::level_dat_bytes({.game_type = 0}), " Txt ", "Txt", "Survival", {}, {}},
      {"broken level.dat", std::string("junk"), "  Castle \n", "Castle", "-", {}, {}},
      {"blank levelname.txt", std::string("junk"), " \n", "", "-", {}, {}},
      {"levelname.txt not text", std::string("junk"), std::string("\xff\xfe"), "<unnamed>", "-", {}, {}},
      {"nothing", std::string("junk"), {}, "<unnamed>", "-", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Vault vault{dir.path(), {}};
    const fs::path world = dir / "library" / "w1" / "world";
    // Each row supplies some bytes here, even if only junk, because a world folder without a
    // level.dat would not be listed at all and the size check below would fail.
    write_file(world / "level.dat", *c.level_dat);
    if (c.levelname_txt) write_file(world / "levelname.txt", *c.levelname_txt);
    auto worlds = list_library_worlds(vault);
    ASSERT_TRUE(worlds.ok());
    // Must be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_EQ(worlds->size(), 1u);
    const LibraryWorld& w = worlds->front();
    EXPECT_EQ(w.name, c.name);
    EXPECT_EQ(w.mode, c.mode);
    EXPECT_EQ(w.last_played, c.last_played);
    EXPECT_EQ(w.version, c.version);
  }
}

// Unlike the listing, which shows an empty name as "", read_world_name turns an empty result into
// none, so its callers never receive an empty string.
TEST(ReadWorldName, EmptyNamesGiveNone) {
  struct Case {
    const char* what;
    std::optional<LevelFields> fields;  // none: a level.dat that cannot be parsed
    std::optional<std::string> levelname_txt;
    std::optional<std::string> expected;
  };
  // In the second row the empty LevelName ends the search: "Other" is not used as a fallback. Only
  // a missing LevelName or an unreadable level.dat lets levelname.txt supply the name.
  const std::vector<Case> cases = {
      {"LevelName", LevelFields{.level_name = "Home"}, "Other", "Home"},
      {"empty LevelName hides levelname.txt", LevelFields{.level_name = ""}, "Other", std::nullopt},
      {"no LevelName", LevelFields{}, "  Castle\n", "Castle"},
      {"unparsable level.dat", std::nullopt, "Castle", "Castle"},
      {"blank levelname.txt", std::nullopt, "  ", std::nullopt},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The temporary directory itself serves as the world folder, because read_world_name takes
    // that folder directly and needs no vault around it.
    write_file(dir / "level.dat", c.fields ? testing::level_dat_bytes(*c.fields) : "bad");
    if (c.levelname_txt) write_file(dir / "levelname.txt", *c.levelname_txt);
    EXPECT_EQ(read_world_name(dir.path()), c.expected);
  }
}

// The file is 1,048,577 bytes, one more than 1 MiB, and consists of plain letters, so its size is
// the only reason to reject it. With no level.dat present, nothing else can supply a name.
TEST(ReadWorldName, OversizedLevelNameTxtIsNotRead) {
  TempDir dir;
  write_file(dir / "levelname.txt", std::string((1 << 20) + 1, 'a'));
  EXPECT_EQ(read_world_name(dir.path()), std::nullopt);
}

// A valid record whose null size_bytes counts as missing, which is what makes a listing measure
// the world and write the record back. The snapshot_fingerprint has no counterpart in
// LibraryWorld, so it survives the write only if the whole record is re-read and stored, not
// rebuilt from the listed fields.
constexpr const char* kRecordWithoutSize = R"({
  "origin_folder": "Abc=",
  "origin": "local",
  "source": "minecraft",
  "source_last_played": 77,
  "synced_at": 88,
  "size_bytes": null,
  "past_folders": ["Old=", "Abc="],
  "snapshot_fingerprint": "1-2-0000000000000003",
  "realm_slot": "123/2"
})";

TEST(ListLibraryWorlds, CopiesTheRecordAndStoresAMissingSize) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  const fs::path world = write_library_world(dir.path(), "w1", {.level_name = "Home"}, kRecordWithoutSize);
  // Only the files inside world/ count towards the size; meta.json lies beside that folder and is
  // left out.
  const uint64_t first_size = fs::file_size(world / "level.dat") + fs::file_size(world / "db" / "000001.ldb");

  auto worlds = list_library_worlds(vault);
  ASSERT_TRUE(worlds.ok());
  const LibraryWorld& w = worlds->front();
  EXPECT_EQ(w.size_bytes, first_size);
  EXPECT_EQ(w.origin, "local");
  EXPECT_EQ(w.origin_folder, "Abc=");
  EXPECT_EQ(w.past_folders, (std::vector<std::string>{"Old=", "Abc="}));
  EXPECT_EQ(w.source, "minecraft");
  EXPECT_EQ(w.source_last_played, 77);
  EXPECT_EQ(w.synced_at, 88);
  EXPECT_EQ(w.realm_slot, "123/2");

  // The size went into the record, with every other field kept.
  const Meta stored = read_meta(dir.path(), "w1");
  // Read back through read_meta rather than from the listing, to prove that the size reached the
  // disk.
  EXPECT_EQ(stored.size_bytes, first_size);
  EXPECT_EQ(stored.snapshot_fingerprint, "1-2-0000000000000003");
  EXPECT_EQ(stored.realm_slot, "123/2");
  EXPECT_EQ(stored.past_folders.size(), 2u);

  // Later listings report the stored size even after the folder grew.
  write_file(world / "db" / "more.ldb", std::string(1000, 'x'));
  // A stored size is returned before the folder is measured, so the 1000 bytes just added do not
  // show.
  auto again = list_library_worlds(vault);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->front().size_bytes, first_size);
}

// When the record is absent or unusable, the listing still reports a measured size but stores
// nothing, so a damaged record is not replaced by a nearly empty one.
TEST(ListLibraryWorlds, WritesTheSizeOnlyIntoAValidRecord) {
  struct Case {
    const char* what;
    std::optional<std::string> meta_json;
  };
  // The duplicate key row is well-formed JSON syntax, yet it is refused like the truncated one;
  // accepting it would let the write-back alter the file.
  const std::vector<Case> cases = {
      {"no record", std::nullopt},
      {"truncated record", std::string(R"({"origin_folder": "Abc=", "origin": "lo)")},
      {"duplicate key", std::string(R"({"origin": "local", "origin": "local"})")},
      {"empty file", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Vault vault{dir.path(), {}};
    const fs::path world = write_library_world(dir.path(), "w1", {.level_name = "Home"}, c.meta_json);
    auto worlds = list_library_worlds(vault);
    ASSERT_TRUE(worlds.ok());
    // The added 10 is the size of the small database file the helper puts in the world next to
    // level.dat.
    EXPECT_EQ(worlds->front().size_bytes, fs::file_size(world / "level.dat") + 10);
    EXPECT_EQ(worlds->front().origin, "");
    const fs::path meta = dir / "library" / "w1" / "meta.json";
    if (c.meta_json) {
      // Compared byte for byte, so even a rewrite with the same meaning would fail.
      EXPECT_EQ(read_file(meta), *c.meta_json);
    } else {
      EXPECT_FALSE(fs::exists(meta));
    }
  }
}

// Taking the meta lock must be possible again on a thread that already holds it; otherwise the
// write-back inside the listing would block on its own caller.
TEST(ListLibraryWorlds, RunsInsideAHeldMetaLock) {
  // A save holds the lock while it looks up its world; the listing takes it again on that thread.
  TempDir dir;
  Vault vault{dir.path(), {}};
  // The record is valid but has no size_bytes. With a size present the listing would return early
  // and never reach the inner lock_meta call.
  write_library_world(dir.path(), "w1", {.level_name = "Home"}, R"({"origin": "local"})");
  auto guard = lock_meta();
  auto worlds = list_library_worlds(vault);
  ASSERT_TRUE(worlds.ok());
  EXPECT_TRUE(read_meta(dir.path(), "w1").size_bytes.has_value());
}

// The rollback runs before the check for level.dat, so a restored world appears in the very
// listing that restored it. It happens only when world.old is complete and world is missing or
// empty.
TEST(ListLibraryWorlds, RollsBackAnInterruptedReplacement) {
  enum class WorldState { missing, empty_folder, incomplete, complete };
  struct Case {
    const char* what;
    WorldState world;
    bool old_complete;   // world.old holds a level.dat
    bool new_present;    // a world.new is already there
    bool listed;
    std::string listed_name;
    std::vector<std::string> folders_after;  // entries of library/w1 besides meta.json
  };
  // In the first row world.old is renamed to world, so the name read is "Old", while the unrelated
  // world.new stays. In the last row world.old has no level.dat, so nothing is restored or listed.
  const std::vector<Case> cases = {
      {"world gone", WorldState::missing, true, true, true, "Old", {"world", "world.new"}},
      {"empty world", WorldState::empty_folder, true, false, true, "Old", {"world"}},
      // A world that lost its level.dat may hold newer progress than world.old: both stay.
      {"incomplete world kept", WorldState::incomplete, true, false, false, "", {"world", "world.old"}},
      {"incomplete world, world.new taken", WorldState::incomplete, true, true, false, "",
       {"world", "world.new", "world.old"}},
      {"complete world keeps leftovers", WorldState::complete, true, true, true, "New",
       {"world", "world.new", "world.old"}},
      {"world.old incomplete", WorldState::missing, false, false, false, "", {"world.old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Vault vault{dir.path(), {}};
    const fs::path w = dir / "library" / "w1";
    // The record already has a size, so the size write-back stays out of this test and only the
    // rollback can change the folder.
    write_file(w / "meta.json", R"({"origin": "local", "size_bytes": 1})");
    if (c.old_complete) {
      testing::write_world_folder(w / "world.old", {.level_name = "Old"});
    } else {
      // A database file without level.dat makes world.old exist but count as incomplete.
      write_file(w / "world.old" / "db" / "x", "x");
    }
    if (c.new_present) testing::write_world_folder(w / "world.new", {.level_name = "Newer"});
    switch (c.world) {
      case WorldState::missing: break;
      case WorldState::empty_folder: fs::create_directories(w / "world"); break;
      case WorldState::incomplete: write_file(w / "world" / "db" / "part", "p"); break;
      case WorldState::complete: testing::write_world_folder(w / "world", {.level_name = "New"}); break;
    }
    auto worlds = list_library_worlds(vault);
    ASSERT_TRUE(worlds.ok());
    ASSERT_EQ(worlds->size(), c.listed ? 1u : 0u);
    if (c.listed) {
      EXPECT_EQ(worlds->front().name, c.listed_name);
    }
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(w)) {
      if (e.path().filename() != "meta.json") after.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.folders_after);
  }
}

// Both kinds of write-back are pending at once: w1 lacks a stored size, and w2 has only world.old,
// so it cannot be listed until it is rolled back.
TEST(ListLibraryWorlds, LeavesItsWriteBacksWhileAnotherCommandHoldsTheVault) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  write_library_world(dir.path(), "w1", {.level_name = "Home"}, kRecordWithoutSize);
  const fs::path swapped = dir / "library" / "w2";
  testing::write_world_folder(swapped / "world.old", {.level_name = "Old"});
  {
    // Held by another thread, as a command of another process would.
    std::optional<VaultLock> other;
    // The lock must be taken on another thread: one held by this thread would count as its own and
    // permit the writes. The guard is moved out to `other` and so outlives the joined thread,
    // until the enclosing block ends and frees the vault for lock_vault below.
    std::thread([&] { other = try_lock_vault(vault); }).join();
    ASSERT_TRUE(other.has_value());
    auto worlds = list_library_worlds(vault);
    ASSERT_TRUE(worlds.ok());
    EXPECT_EQ(ids_of(*worlds), std::vector<std::string>{"w1"});
    // The size is still measured and returned; the next check shows that it was merely not stored.
    EXPECT_GT(worlds->front().size_bytes, 0u);
    EXPECT_FALSE(read_meta(dir.path(), "w1").size_bytes.has_value());
    EXPECT_FALSE(fs::exists(swapped / "world"));
  }
  // The holder's own listing, and any listing once the vault is free, makes them.
  auto held = lock_vault(vault);
  ASSERT_TRUE(held.ok());
  // This thread now holds the vault, so the listing may write without taking the lock itself.
  auto worlds = list_library_worlds(vault);
  ASSERT_TRUE(worlds.ok());
  // The count of two includes w2, whose world.old has become world.
  EXPECT_EQ(worlds->size(), 2u);
  EXPECT_TRUE(read_meta(dir.path(), "w1").size_bytes.has_value());
  EXPECT_TRUE(fs::exists(swapped / "world" / "level.dat"));
}

// Both ids are well formed, so the second passes the id check and fails only because no such world
// is found; the error repeats the id as it was asked for.
TEST(FindLibraryWorld, MatchesTheIdExactly) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  write_library_world(dir.path(), "wAbc", {.level_name = "Home"});
  auto found = find_library_world(vault, "wAbc");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->name, "Home");
  auto other_case = find_library_world(vault, "wabc");
  ASSERT_FALSE(other_case.ok());
  EXPECT_EQ(other_case.error().text(), "no library world with id 'wabc'");
}

TEST(RemoveVaultWorld, RefusesWhatIsNotAVaultWorld) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  fs::create_directories(dir / "library" / "bare");
  // The first seven ids fail the id check before any path is built; the last two pass it but have
  // no world/level.dat. The explicit lengths keep the NUL byte, at which a plain literal would be
  // cut: 3 bytes for the id, and 23 for the message, 5 for the quoted id plus 18 for the rest.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "'' is not a vault id"},
      {".", "'.' is not a vault id"},
      {"..", "'..' is not a vault id"},
      {"a\\b", "'a\\b' is not a vault id"},
      {"a/b", "'a/b' is not a vault id"},
      {"C:", "'C:' is not a vault id"},
      {std::string("a\0b", 3), std::string("'a\0b' is not a vault id", 23)},
      {"bare", "no vault world 'bare'"},
      {"absent", "no vault world 'absent'"},
  };
  for (const auto& [id, message] : cases) {
    SCOPED_TRACE(id);
    auto removed = remove_vault_world(vault, id);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text(), message);
  }
  // A folder that is not a world must survive the refusal, as the check comes before anything is
  // moved.
  EXPECT_TRUE(fs::exists(dir / "library" / "bare"));
}

// The removal takes library/w1 as a whole, its meta.json included, and must leave the neighbouring
// world alone.
TEST(RemoveVaultWorld, RemovesTheWholeFolder) {
  TempDir dir;
  Vault vault{dir.path(), {}};
  write_library_world(dir.path(), "w1", {.level_name = "Home"}, "{}");
  write_library_world(dir.path(), "w2", {.level_name = "Other"});
  ASSERT_TRUE(remove_vault_world(vault, "w1").ok());
  EXPECT_FALSE(fs::exists(dir / "library" / "w1"));
  EXPECT_TRUE(fs::exists(dir / "library" / "w2" / "world" / "level.dat"));
}

TEST(VaultPaths, ExportsAndLibraryFolder) {
  TempDir dir;
  EXPECT_EQ(exports_dir(Vault{dir.path(), {}}), dir / "exports");
  EXPECT_FALSE(has_library_dir(dir.path()));
  // A plain file named library does not make the folder a vault.
  write_file(dir / "library", "a file");
  EXPECT_FALSE(has_library_dir(dir.path()));
  // The file has to go first, because the symlink below is created at the same path.
  fs::remove(dir / "library");
  fs::create_directories(dir / "real" / "library");
  fs::create_directory_symlink(dir / "real" / "library", dir / "library");
  EXPECT_TRUE(has_library_dir(dir.path()));
}

// The parents differ on purpose (/x and /y), to show that only the last path component is
// compared.
TEST(ListingOrders, ByFileNameAndOptionalTextDescending) {
  EXPECT_TRUE(by_file_name("/x/ab", "/y/abc"));
  EXPECT_FALSE(by_file_name("/x/abc", "/y/ab"));
  EXPECT_TRUE(by_file_name("/x/B", "/y/a"));  // bytes: upper case first
  EXPECT_TRUE(by_optional_text_desc("b", "a"));
  // "a" is a prefix of "a-deleted" and therefore the smaller text, so in descending order the
  // longer one comes first.
  EXPECT_TRUE(by_optional_text_desc("a-deleted", "a"));
  EXPECT_TRUE(by_optional_text_desc("a", std::nullopt));
  EXPECT_FALSE(by_optional_text_desc(std::nullopt, "a"));
}

}  // namespace
}  // namespace corvanel
