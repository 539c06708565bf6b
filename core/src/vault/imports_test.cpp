/*
 * Exercises the ways a world enters the vault (a picked folder, an archive, a Realm slot's
 * download, a restored backup) and checks which library world holds the result. The tests build a
 * temporary vault, write worlds whose name, seed and payload they control, run the import, and
 * then judge it by what is on disk: records read again, content fingerprints and whole-tree
 * snapshots. Name and content decide whether a world is a duplicate, while the seed decides
 * whether a slot's bound world may be replaced. Refused or failed imports are held to a stricter
 * rule: the tree must equal the snapshot taken just before the call.
 */
#include "vault/imports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "mcworld/mcworld.h"
#include "platform/folder_tree.h"
#include "platform/test_overrides.h"
#include "testing/limited_child.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "testing/zip_fixture.h"
#include "util/file_steps.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/layout.h"
#include "vault/meta.h"
#include "vault/verified_copy.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::snapshot_tree;
using testing::TempDir;
using testing::world_dir;
using testing::write_file;
using testing::write_library_world;
using testing::write_world_folder;

// The vault's path is built from `dir`, so `dir` must stay declared first. The library folder is
// made up front so that a test can list or snapshot it before any import has run; the backups
// folder is not, which lets a test take its existence as a sign that a backup was made.
struct ImportFixture {
  TempDir dir;
  Vault vault{dir / "vault", {}};
  ImportFixture() { fs::create_directories(library_dir(vault.root)); }

  // An archive of a world with this name, seed and payload.
  fs::path archive(const std::string& file, const LevelFields& fields, const std::string& payload) {
    // The source folder stays in place beside the vault after packing. Later tests rely on that
    // path, to import the same world as a folder or to compare fingerprints with it.
    const fs::path src = dir / "src" / file;
    write_world_folder(src, fields, payload);
    const fs::path out = dir / (file + ".mcworld");
    // A fatal ASSERT needs a function returning void, so a failed export is only recorded here and
    // the test goes on with the returned path.
    EXPECT_TRUE(export_mcworld(src, out).ok());
    return out;
  }
  size_t world_count() { return list_library_worlds(vault)->size(); }
};

// The baseline world. Cases change one property at a time against it, and 70 is the value expected
// back as `source_last_played`.
const LevelFields kIsle{.level_name = "Isle", .random_seed = 42, .last_played = 70};

TEST(ImportFolder, CopiesAWorldWithANewRecord) {
  ImportFixture f;
  const fs::path src = f.dir / "picked";
  write_world_folder(src, kIsle, "blocks");
  auto world = import_folder(f.vault, src, "20260101-000000");
  ASSERT_TRUE(world.ok()) << world.error().text();
  // The id is "w" plus the stamp; claim_vault_id adds "-2", "-3" and so on only when that folder
  // already exists.
  EXPECT_EQ(world->id, "w20260101-000000");
  EXPECT_EQ(world->origin, "imported");
  EXPECT_EQ(world->source, "file");
  EXPECT_EQ(world->source_last_played, 70);
  EXPECT_EQ(world->origin_folder, std::nullopt);
  EXPECT_TRUE(world->past_folders.empty());
  EXPECT_EQ(world->size_bytes, folder_size(src));
  // Equal sizes would not show that the bytes arrived intact, so the content is compared as well.
  EXPECT_EQ(world_fingerprint(world->world), world_fingerprint(src));
  EXPECT_FALSE(fs::exists(world->world.parent_path() / "world.new"));
}

TEST(ImportFolder, RefusesBadSourcesBeforeCopyingAnything) {
  struct Case {
    const char* name;
    // A function rather than a path, because every case gets its own fixture and the temporary
    // folder is not known when the table is built.
    std::function<fs::path(const ImportFixture&)> source;
    std::string suffix;
  };
  const Case cases[] = {
      {"no level.dat", [](const ImportFixture& f) { return f.dir / "empty"; }, " has no level.dat"},
      {"the vault's parent",
       [](const ImportFixture& f) { return f.dir.path(); }, " holds the vault itself — pick a world folder"},
      {"the vault", [](const ImportFixture& f) { return f.vault.root; },
       " holds the vault itself — pick a world folder"},
      {"a library world", [](const ImportFixture& f) { return world_dir(f.vault.root, "w1"); },
       " is inside the vault — pick a world folder"},
      {"through a link", [](const ImportFixture& f) { return f.dir / "link" / "library" / "w1" / "world"; },
       " is inside the vault — pick a world folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    fs::create_directories(f.dir / "empty");
    write_world_folder(f.dir / "level.dat.holder", kIsle);  // a world beside the vault
    // Gives the vault's parent a level.dat of its own, so that case can only be refused for
    // holding the vault and not for lacking the file.
    write_file(f.dir / "level.dat", "parent has one too");
    write_library_world(f.vault.root, "w1", kIsle);
    // A path through this link does not start with the vault's path, so the check has to resolve
    // links to see that the folder lies inside.
    fs::create_directory_symlink(f.vault.root, f.dir / "link");
    const auto before = snapshot_tree(f.vault.root);
    const fs::path source = c.source(f);
    auto world = import_folder(f.vault, source, "20260101-000000");
    ASSERT_FALSE(world.ok());
    // The message shows the path as the caller gave it, with the link still in it, not the
    // resolved one.
    EXPECT_EQ(world.error().text(), display_path(source) + c.suffix);
    EXPECT_EQ(snapshot_tree(f.vault.root), before);
  }
}

TEST(ImportWorld, TheSameArchiveTwiceIsAlreadyThere) {
  ImportFixture f;
  const fs::path archive = f.archive("isle", kIsle, "blocks");
  auto first = import_world(f.vault, archive, "20260101-000000", std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->kind, ImportOutcome::Kind::Added);
  // The second stamp differs, so a wrongly kept copy would get an id of its own instead of
  // colliding with the first.
  auto second = import_world(f.vault, archive, "20260101-000001", std::nullopt);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(second->kind, ImportOutcome::Kind::AlreadyThere);
  EXPECT_EQ(second->world.id, first->world.id);
  EXPECT_EQ(f.world_count(), 1u);
  // The count covers only listed worlds; this also rules out a leftover folder under the second
  // id.
  EXPECT_FALSE(fs::exists(library_dir(f.vault.root) / "w20260101-000001"));
}

TEST(FindDuplicate, NeedsTheSameNameSizeAndContent) {
  ImportFixture f;
  // No payload is passed, so the helper's default is used; the "same" case below matches it with
  // "chunk data".
  write_library_world(f.vault.root, "a", kIsle, R"({"origin":"imported"})");
  struct Case {
    const char* name;
    LevelFields fields;
    std::string payload;
    bool duplicate;
  };
  // "chunk data" and "chunk dat!" are both 10 bytes long, so the second case gets past a size
  // comparison and only the content can tell the worlds apart. The nameless case must find nothing
  // even though its payload is the same.
  const Case cases[] = {
      {"same", kIsle, "chunk data", true},
      {"same size, other bytes", kIsle, "chunk dat!", false},
      {"other name", {.level_name = "Isla", .random_seed = 42, .last_played = 70}, "chunk data", false},
      {"no name", {.level_name = "", .random_seed = 42, .last_played = 70}, "chunk data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    write_world_folder(scratch / "w", c.fields, c.payload);
    // "other" is no library world's id, so nothing is left out of the search.
    auto found = find_duplicate(f.vault, scratch / "w", "other");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->has_value(), c.duplicate);
    if (c.duplicate) {
      EXPECT_EQ((*found)->id, "a");
      // A world is not its own duplicate.
      EXPECT_FALSE(find_duplicate(f.vault, scratch / "w", "a")->has_value());
    }
  }
}

TEST(ImportWorld, ARealmSlotUpdatesItsBoundWorldOnlyForTheSameSeed) {
  struct Case {
    const char* name;
    LevelFields fields;
    std::string payload;
    ImportOutcome::Kind kind;
    bool replaced;
  };
  // The bound world has seed 42 and payload "chunk data". Seed 42 with a longer payload replaces
  // it; seed 43, or no seed at all, must not touch it although the name matches, and becomes a
  // second world instead.
  const Case cases[] = {
      {"same content", kIsle, "chunk data", ImportOutcome::Kind::AlreadyThere, false},
      {"changed content", kIsle, "chunk data, later", ImportOutcome::Kind::Updated, true},
      {"other seed", {.level_name = "Isle", .random_seed = 43, .last_played = 70}, "x",
       ImportOutcome::Kind::Added, false},
      {"no seed", {.level_name = "Isle", .last_played = 70}, "x", ImportOutcome::Kind::Added, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    // `synced_at` and `size_bytes` start at 1, a value a real update would not write, so a
    // rewritten record can be told from an untouched one.
    write_library_world(f.vault.root, "x", kIsle,
                        R"({"origin":"imported","source":"realm","synced_at":1,"size_bytes":1,)"
                        R"("past_folders":[],"realm_slot":"123456/2"})");
    const std::string before = world_fingerprint(world_dir(f.vault.root, "x"));
    const fs::path archive = f.archive("slot", c.fields, c.payload);

    auto outcome = import_world(f.vault, archive, "20260101-000000", RealmSlotBinding{123456, 2});
    ASSERT_TRUE(outcome.ok()) << outcome.error().text();
    EXPECT_EQ(outcome->kind, c.kind);
    auto x = find_library_world(f.vault, "x");
    ASSERT_TRUE(x.ok());
    // Holds for all four outcomes: replacing the content keeps the slot and the source, and an
    // added world does not take the slot away.
    EXPECT_EQ(x->realm_slot, "123456/2");
    EXPECT_EQ(x->source, "realm");
    const std::string after = world_fingerprint(x->world);
    if (c.replaced) {
      EXPECT_EQ(outcome->world.id, "x");
      EXPECT_NE(after, before);
      EXPECT_NE(x->synced_at, 1);
      EXPECT_EQ(x->size_bytes, folder_size(x->world));
      const auto backups = list_backups(f.vault, "x");
      ASSERT_EQ(backups.size(), 1u);
      TempDir scratch;
      // The backup is unpacked and fingerprinted, since an archive that merely exists would not
      // prove that the replaced content can be recovered.
      ASSERT_TRUE(import_mcworld(backups[0].path, scratch / "w").ok());
      EXPECT_EQ(world_fingerprint(scratch / "w"), before) << "the old content is in the backup";
      EXPECT_FALSE(fs::exists(x->world.parent_path() / "world.new"));
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(x->synced_at, 1);
      EXPECT_TRUE(list_backups(f.vault, "x").empty());
    }
    if (c.kind == ImportOutcome::Kind::Added) {
      EXPECT_NE(outcome->world.id, "x");
      // The slot is still held by "x", and a slot belongs to at most one world, so the new world
      // stays unbound.
      EXPECT_EQ(outcome->world.realm_slot, std::nullopt);
      EXPECT_EQ(f.world_count(), 2u);
    } else {
      EXPECT_EQ(outcome->world.id, "x");
      EXPECT_EQ(f.world_count(), 1u);
    }
  }
}

// An archive whose first level.dat is the bound world's and whose second, under ./level.dat, is
// another world's: it would pass the same-seed test and land on top of the bound world.
TEST(ImportWorld, AnArchiveWithTwoLevelDatsChangesNothing) {
  ImportFixture f;
  write_library_world(f.vault.root, "x", kIsle,
                      R"({"origin":"imported","source":"realm","synced_at":1,"size_bytes":1,)"
                      R"("past_folders":[],"realm_slot":"123456/2"})");
  const fs::path archive = f.dir / "two.mcworld";
  testing::write_zip_file(archive, {{"level.dat", testing::level_dat_bytes(kIsle)},
                                    {"./level.dat", testing::level_dat_bytes({.level_name = "Other", .random_seed = 7})},
                                    {"db/000001.ldb", "another world's chunks"}});
  const auto before = snapshot_tree(library_dir(f.vault.root));
  // Generic because the imports return different Result types. An unexpected success turns into
  // the text "succeeded" and fails the comparison with the expected error.
  auto text_of = [](const auto& result) { return result.ok() ? std::string("succeeded") : result.error().text(); };
  struct Case {
    const char* what;
    std::function<std::string()> run;  // the error's text
  };
  // The cases share one vault and one stamp, which works because each must leave the library
  // exactly as it found it.
  const Case cases[] = {
      {"the bound slot's download",
       [&] { return text_of(import_world(f.vault, archive, "20260101-000000", RealmSlotBinding{123456, 2})); }},
      {"an unbound slot's download",
       [&] { return text_of(import_world(f.vault, archive, "20260101-000000", RealmSlotBinding{5, 1})); }},
      {"an import", [&] { return text_of(import_world(f.vault, archive, "20260101-000000", std::nullopt)); }},
      {"a restore", [&] { return text_of(restore_backup(f.vault, archive, "20260101-000000")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), "zip archive holds more than one entry named level.dat");
    EXPECT_EQ(snapshot_tree(library_dir(f.vault.root)), before);
    // The bound slot's case must fail before the old content is backed up, not merely before it is
    // replaced.
    EXPECT_FALSE(fs::exists(backups_dir(f.vault.root)));
  }
}

TEST(ImportWorld, AnUnboundSlotGoesToTheNewWorldOrItsDuplicate) {
  for (bool duplicate : {false, true}) {
    SCOPED_TRACE(duplicate);
    ImportFixture f;
    // Same name, seed and default payload as the archive below, so the import finds "y" and the
    // binding must land on that existing local world.
    if (duplicate) write_library_world(f.vault.root, "y", kIsle, R"({"origin":"local"})");
    const fs::path archive = f.archive("slot", kIsle, "chunk data");
    auto outcome = import_world(f.vault, archive, "20260101-000000", RealmSlotBinding{7, 1});
    ASSERT_TRUE(outcome.ok()) << outcome.error().text();
    EXPECT_EQ(outcome->kind, duplicate ? ImportOutcome::Kind::AlreadyThere : ImportOutcome::Kind::Added);
    if (duplicate) {
      EXPECT_EQ(outcome->world.id, "y");
    }
    EXPECT_EQ(outcome->world.realm_slot, "7/1");
    EXPECT_EQ(f.world_count(), 1u);
  }
}

// The world is in the library before the duplicate check lists it, so a listing that fails keeps
// the world and answers Added, for an archive as for a folder.
TEST(ImportWorld, ADuplicateCheckThatCannotListTheLibraryKeepsTheWorld) {
  for (bool from_archive : {true, false}) {
    SCOPED_TRACE(from_archive ? "archive" : "folder");
    ImportFixture f;
    write_library_world(f.vault.root, "y", kIsle, R"({"origin":"local"})");
    const fs::path archive = f.archive("again", kIsle, "chunk data");
    // Declared outside the inner block so that the result outlives it; the error is a placeholder
    // until the import assigns it.
    Result<ImportOutcome> outcome = Error("not run");
    {
      // Listing fails only within this block. It must work again before world_count() reads the
      // library below.
      ScopedUnlistableFolder unlistable(library_dir(f.vault.root));
      outcome = from_archive ? import_world(f.vault, archive, "20260101-000000", std::nullopt)
                             : import_folder_world(f.vault, f.dir / "src" / "again", "20260101-000000");
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error().text();
    EXPECT_EQ(outcome->kind, ImportOutcome::Kind::Added);
    EXPECT_NE(outcome->world.id, "y");
    EXPECT_TRUE(fs::is_regular_file(outcome->world.world / "level.dat"));
    // Both "y" and its identical copy remain: when the check cannot be made, an extra world is
    // preferred to a lost one.
    EXPECT_EQ(f.world_count(), 2u);
  }
}

TEST(BindRealmSlot, LeavesTheBindingOnOneWorld) {
  ImportFixture f;
  write_library_world(f.vault.root, "a", kIsle, R"({"origin":"local","source":"minecraft"})");
  write_library_world(f.vault.root, "b", kIsle, R"({"origin":"local","realm_slot":"123456/2"})");
  // Same realm but another slot, so clearing by realm id alone would wrongly unbind it.
  write_library_world(f.vault.root, "c", kIsle, R"({"origin":"local","realm_slot":"123456/3"})");
  // The second round binds a slot that "a" already holds, and must change nothing.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(bind_realm_slot(f.vault, "a", 123456, 2).ok());
    EXPECT_EQ(read_meta(f.vault.root, "a").realm_slot, "123456/2");
    EXPECT_EQ(read_meta(f.vault.root, "a").source, "minecraft");
    EXPECT_EQ(read_meta(f.vault.root, "b").realm_slot, std::nullopt);
    EXPECT_EQ(read_meta(f.vault.root, "c").realm_slot, "123456/3");
  }
  auto found = find_by_realm_slot(f.vault, 123456, 2);
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->id, "a");
  // A slot nobody holds is a successful lookup with no world, not an error.
  EXPECT_FALSE(find_by_realm_slot(f.vault, 1, 1)->has_value());
  ASSERT_TRUE(set_world_source(f.vault, "a", "realm").ok());
  EXPECT_EQ(read_meta(f.vault.root, "a").source, "realm");
}

TEST(NewImportMeta, OriginGivesTheSource) {
  for (const auto& [origin, source] : {std::pair{"imported", "file"}, std::pair{"restored", "backup"}}) {
    ImportFixture f;
    // The old record fills the fields that a new import must not inherit, so each one left over
    // would show below.
    write_library_world(f.vault.root, "a", kIsle,
                        R"({"origin_folder":"G","origin":"local","past_folders":["G"],)"
                        R"("snapshot_fingerprint":"1-2-3","realm_slot":"1/1"})");
    auto world = new_import_meta(f.vault, "a", origin);
    ASSERT_TRUE(world.ok());
    const Meta meta = read_meta(f.vault.root, "a");
    EXPECT_EQ(meta.origin, origin);
    EXPECT_EQ(meta.source, source);
    // The old record has no such field; 70 comes from the world's own level.dat.
    EXPECT_EQ(meta.source_last_played, 70);
    EXPECT_EQ(meta.origin_folder, std::nullopt);
    EXPECT_TRUE(meta.past_folders.empty());
    EXPECT_EQ(meta.snapshot_fingerprint, std::nullopt);
    EXPECT_EQ(meta.realm_slot, std::nullopt);
  }
}

TEST(RestoreBackup, MakesARestoredWorldAndLeavesNothingForADamagedArchive) {
  ImportFixture f;
  const fs::path backup = f.archive("isle", kIsle, "blocks");
  auto restored = restore_backup(f.vault, backup, "20260101-000000");
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  EXPECT_EQ(restored->origin, "restored");
  EXPECT_EQ(restored->source, "backup");
  EXPECT_EQ(world_fingerprint(restored->world), world_fingerprint(f.dir / "src" / "isle"));
  EXPECT_TRUE(fs::exists(backup));

  const fs::path damaged = f.dir / "damaged.mcworld";
  std::string bytes = testing::read_file(backup);
  // A ZIP file keeps its central directory at the end, so cutting off the second half removes it.
  write_file(damaged, bytes.substr(0, bytes.size() / 2));
  const auto before = snapshot_tree(f.vault.root);
  for (auto* op : {&restore_backup, &import_archive}) {
    auto failed = (*op)(f.vault, damaged, "20260101-000001");
    EXPECT_FALSE(failed.ok());
    // The snapshot spans the whole vault, so a folder claimed for the failed import must be gone
    // too, while the world restored earlier stays.
    EXPECT_EQ(snapshot_tree(f.vault.root), before);
  }
}

TEST(ImportWorld, AFifoGivenAsTheArchiveFailsAtOnceAndChangesNothing) {
  ImportFixture f;
  const fs::path fifo = f.dir / "world.mcworld";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto before = snapshot_tree(f.vault.root);
  // Opening a FIFO for reading normally blocks until a writer appears. The child's time limit
  // turns such a hang into a failure, and its return value tells which step went wrong.
  const auto outcome = testing::run_in_limited_child(
      [&] {
        if (import_world(f.vault, fifo, "20260101-000000", std::nullopt).ok()) return 1;
        if (import_archive(f.vault, fifo, "20260101-000001").ok()) return 2;
        if (restore_backup(f.vault, fifo, "20260101-000002").ok()) return 3;
        return snapshot_tree(f.vault.root) == before ? 0 : 4;
      },
      {.seconds = 5});
  EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

TEST(ImportWorld, AWorldOfMillionsOfEmptyTagsImportsAndListsInLittleMemory) {
  ImportFixture f;
  // 8 million empty tags pack into a few kilobytes; as a tree they would take over 500 MB.
  const fs::path bomb =
      f.archive("bomb", {.level_name = "Bomb", .random_seed = 7, .empty_tags = 8'000'000}, "blocks");
  testing::ChildLimits limits{.seconds = 120};
  // 384 << 20 is about 403 million bytes, below the 500 MB that a full tree would need, so
  // building one fails. Where the cap does not work, only the time limit and the results are
  // checked.
  if (testing::address_space_caps_work()) limits.extra_address_space = 384 << 20;
  const auto outcome = testing::run_in_limited_child(
      [&] {
        auto imported = import_world(f.vault, bomb, "20260101-000000", std::nullopt);
        if (!imported.ok()) return 1;
        auto listed = list_library_worlds(f.vault);
        if (!listed.ok() || listed->size() != 1) return 2;
        // The name and seed must still be read correctly from a level.dat that is nearly all empty
        // tags.
        return (*listed)[0].name == "Bomb" && (*listed)[0].seed == 7 ? 0 : 3;
      },
      limits);
  EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

}  // namespace
}  // namespace corvanel
