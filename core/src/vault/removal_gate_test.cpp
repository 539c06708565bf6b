/*
 * Tries the proofs that stand before a removal on a real vault in a temporary folder. A case
 * starts from a library world and a copy of it outside the vault, then changes one side or
 * neither. One test goes through the removal itself and looks at the disk and the removal log
 * afterwards; the other asks only the comparison, with backups and plain files as the copy that
 * stays.
 */
#include "vault/removal_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcworld/mcworld.h"
#include "platform/run_folder.h"
#include "removal/test_overrides.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using testing::write_world_folder;

struct GateFixture {
  // Members are built in the order declared: the vault's path needs the folder, and the kept world
  // needs the vault's root.
  testing::TempDir dir;
  Vault vault{dir / "vault", {}};
  fs::path kept_world = testing::write_library_world(vault.root, "w1", {.level_name = "Kept"});
  fs::path tree = dir / "aside";

  GateFixture() { fs::copy(kept_world, tree, fs::copy_options::recursive); }
};

TEST(RemovalGate, RemovesATreeOnlyWhileItsKeptCopyHoldsTheSameContent) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and reach the case's own fixture
    // through the argument.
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
    // A refusal is a successful result holding false, so every case must be ok here, even those
    // with a missing or damaged kept copy.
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
  // No backup of this name was made: a counterpart that is not there gives false.
  EXPECT_FALSE(holds_same_content(f.tree, kept_backup(f.vault, "w1", "2026-01-02_00-00-00.mcworld")));

  const fs::path copy = f.dir / "copy.mcworld";
  fs::copy_file(backup, copy);
  EXPECT_TRUE(holds_same_content(copy, kept_backup(f.vault, "w1", backup.filename())));
  EXPECT_TRUE(holds_same_content(copy, kept_file(backup)));
  write_file(f.dir / "other.mcworld", "not the same");
  EXPECT_FALSE(holds_same_content(f.dir / "other.mcworld", kept_file(backup)));
  EXPECT_FALSE(holds_same_content(f.dir / "missing", kept_file(backup)));

  // The archive was written before this, so the one extra file in the tree is enough to end the
  // match.
  write_file(f.tree / "db" / "000010.ldb", "played");
  EXPECT_FALSE(holds_same_content(f.tree, kept_backup(f.vault, "w1", backup.filename())));
}

}  // namespace
}  // namespace corvanel
