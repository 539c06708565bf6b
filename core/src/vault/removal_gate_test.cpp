#include "vault/removal_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcworld/mcworld.h"
#include "platform/run_folder.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "vault/test_overrides.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using testing::write_world_folder;

struct GateFixture {
  testing::TempDir dir;
  Vault vault{dir / "vault", {}};
  fs::path kept_world = testing::write_library_world(vault.root, "w1", {.level_name = "Kept"});
  fs::path tree = dir / "aside";

  GateFixture() { fs::copy(kept_world, tree, fs::copy_options::recursive); }
};

TEST(RemovalGate, RemovesATreeOnlyWhileItsKeptCopyHoldsTheSameContent) {
  struct Case {
    const char* what;
    void (*change)(GateFixture&);
    bool removed;
  };
  const Case cases[] = {
      {"the same world", [](GateFixture&) {}, true},
      {"played after the copy", [](GateFixture& f) { write_file(f.tree / "db" / "000010.ldb", "two hours"); }, false},
      {"a file changed", [](GateFixture& f) { write_file(f.tree / "db" / "data", "other chunk"); }, false},
      {"the kept copy damaged", [](GateFixture& f) { fs::remove(f.kept_world / "level.dat"); }, false},
      {"the kept copy gone", [](GateFixture& f) { fs::remove_all(f.kept_world.parent_path()); }, false},
      {"the tree lost its level.dat", [](GateFixture& f) { fs::remove(f.tree / "level.dat"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GateFixture f;
    c.change(f);
    ScopedRemovalLog log;
    auto removed = remove_if_kept(f.tree, f.tree, kept_library_world(f.vault, "w1"));
    ASSERT_TRUE(removed.ok()) << removed.error().text();
    EXPECT_EQ(*removed, c.removed);
    EXPECT_EQ(fs::exists(f.tree), !c.removed);
    EXPECT_EQ(log.records().size(), c.removed ? 1u : 0u);
    // Nothing of the trash stays behind.
    for (const auto& entry : fs::directory_iterator(f.dir.path())) {
      EXPECT_FALSE(run_folder_kind(entry.path().filename().native())) << entry.path();
    }
  }
}

TEST(RemovalGate, ComparesWithBackupsAndFilesByContent) {
  GateFixture f;
  const fs::path backup = f.vault.root / "backups" / "w1" / "2026-01-01_00-00-00.mcworld";
  fs::create_directories(backup.parent_path());
  ASSERT_TRUE(export_mcworld(f.kept_world, backup).ok());
  EXPECT_TRUE(holds_same_content(f.tree, kept_backup(f.vault, "w1", backup.filename())));
  EXPECT_FALSE(holds_same_content(f.tree, kept_backup(f.vault, "w1", "2026-01-02_00-00-00.mcworld")));

  const fs::path copy = f.dir / "copy.mcworld";
  fs::copy_file(backup, copy);
  EXPECT_TRUE(holds_same_content(copy, kept_backup(f.vault, "w1", backup.filename())));
  EXPECT_TRUE(holds_same_content(copy, kept_file(backup)));
  write_file(f.dir / "other.mcworld", "not the same");
  EXPECT_FALSE(holds_same_content(f.dir / "other.mcworld", kept_file(backup)));
  EXPECT_FALSE(holds_same_content(f.dir / "missing", kept_file(backup)));

  write_file(f.tree / "db" / "000010.ldb", "played");
  EXPECT_FALSE(holds_same_content(f.tree, kept_backup(f.vault, "w1", backup.filename())));
}

TEST(RemovalGate, TrashIsTakenOnlyOnceItsRunHasEnded) {
  testing::TempDir dir;
  auto held = RunFolder::create(dir / run_folder_name(RunFolderKind::Trash));
  ASSERT_TRUE(held.ok());
  write_file(held->path() / "tree" / "file", "x");
  const fs::path ended = dir / run_folder_name(RunFolderKind::Trash);
  write_file(ended / "tree" / "file", "y");  // a run stopped before it made its lock file
  const fs::path players = dir / ".corvanel-trash.mine";
  fs::create_directories(players);

  tidy_trash(dir.path());
  EXPECT_TRUE(fs::exists(held->path() / "tree" / "file"));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(players));
  // Once the run lets go, its trash goes too.
  { RunFolder released = std::move(held).value(); }
  tidy_trash(dir.path());
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{players});
}

TEST(RunFolder, ALiveRunKeepsItsFolderAndItsLockFollowsARename) {
  testing::TempDir dir;
  auto folder = RunFolder::create(dir / run_folder_name(RunFolderKind::Removal));
  ASSERT_TRUE(folder.ok());
  EXPECT_FALSE(RunFolder::claim_abandoned(folder->path()));
  const fs::path renamed = dir / run_folder_name(RunFolderKind::Trash);
  ASSERT_TRUE(folder->rename_to(renamed).ok());
  EXPECT_FALSE(RunFolder::claim_abandoned(renamed));
  { RunFolder released = std::move(folder).value(); }
  EXPECT_TRUE(RunFolder::claim_abandoned(renamed));
  EXPECT_FALSE(RunFolder::claim_abandoned(dir / "missing"));
}

TEST(RunFolder, NamesAreFixedInLengthAndKnownByKind) {
  const std::string name = run_folder_name(RunFolderKind::Play);
  EXPECT_EQ(run_folder_kind(name), RunFolderKind::Play);
  EXPECT_EQ(run_folder_kind(run_folder_name(RunFolderKind::Removal)), RunFolderKind::Removal);
  EXPECT_FALSE(run_folder_kind(".corvanel-play.12-3.My World"));
  EXPECT_FALSE(run_folder_kind(".corvanel-trash."));
  EXPECT_FALSE(run_folder_kind("My World"));
}

}  // namespace
}  // namespace corvanel
