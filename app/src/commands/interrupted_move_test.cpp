#include "commands/interrupted_move.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "commands/vault_location.h"
#include "settings/config_file.h"
#include "startup/vault_tidy.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "vault/vault_lock.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedUserFolders;
using testing::snapshot_tree;
using testing::TempDir;
using testing::TreeSnapshot;
using testing::write_file;

// The states a move killed at some step leaves: the old vault `from` and the target `to`, each
// with what the move had done to it.
class SettleTest : public ::testing::Test {
 public:
  TempDir temp;
  ScopedUserFolders user{temp / "user"};
  fs::path from = temp / "old";
  fs::path to = temp / "new";

  static void write_vault(const fs::path& root) {
    write_file(root / "library" / "w1" / "world" / "level.dat", "level");
    write_file(root / "library" / "w1" / "meta.json", "{}");
    write_file(root / "backups" / "w1" / "20240101-000000.mcworld", "zip");
    fs::create_directories(root / "exports");
    write_file(root / "settings.json", "{\"snapshot_retention\": 2}");
  }

  // The old vault whole, beside a file of the user's, and its record of where it was going.
  void SetUp() override {
    write_vault(from);
    write_file(from / "notes.txt", "the user's own file");
    ASSERT_TRUE(write_move_note(from / kMovingToRecord, to).ok());
  }

  // The target with every piece but library renamed in, as when the move was killed on that rename.
  void target_part_placed() {
    write_vault(to / kIncomingFolder);
    ASSERT_TRUE(write_move_note(to / kMovedFromMarker, from).ok());
    for (const char* name : {"backups", "exports", "settings.json"}) fs::rename(to / kIncomingFolder / name, to / name);
  }

  // The vault recorded at the target and the old copy part taken apart.
  void old_copy_part_removed() {
    write_vault(to);
    ASSERT_TRUE(write_move_note(to / kMovedFromMarker, from).ok());
    fs::rename(from / kMovingToRecord, from / kMovedToRecord);
    fs::rename(from / "library", from / kRemovedLibrary);
    fs::remove(from / kRemovedLibrary / "w1" / "meta.json");
    ASSERT_TRUE(set_vault_root(to).ok());
  }

  static TreeSnapshot without(TreeSnapshot tree, std::initializer_list<const char*> names) {
    for (const char* name : names) tree.erase(name);
    return tree;
  }
};

TEST_F(SettleTest, AMoveThatNeverReachedConfigIsUndoneInTheTarget) {
  target_part_placed();
  ASSERT_TRUE(set_vault_root(from).ok());
  const TreeSnapshot old_before = snapshot_tree(from);
  ASSERT_TRUE(settle_interrupted_move(from).ok());
  EXPECT_EQ(snapshot_tree(from), without(old_before, {kMovingToRecord}));
  // Nothing of the move is left at the target, which a repeated move takes as empty.
  EXPECT_EQ(without(snapshot_tree(to), {kVaultLockFile}), TreeSnapshot{});
  EXPECT_TRUE(is_empty_target(to));
  EXPECT_EQ(load_config(), from);
}

TEST_F(SettleTest, ARecordedMoveFinishesTakingTheOldCopyApart) {
  old_copy_part_removed();
  const TreeSnapshot new_before = snapshot_tree(to);
  ASSERT_TRUE(settle_interrupted_move(to).ok());
  // Only the user's own file stays in the old folder.
  EXPECT_EQ(without(snapshot_tree(from), {kVaultLockFile}), (TreeSnapshot{{"notes.txt", "file:the user's own file"}}));
  EXPECT_EQ(snapshot_tree(to), without(new_before, {kMovedFromMarker}));

  // Killed before the record changed, and with nothing else in the old folder: it goes entirely.
  fs::remove_all(from);
  write_vault(from);
  ASSERT_TRUE(write_move_note(from / kMovingToRecord, to).ok());
  ASSERT_TRUE(write_move_note(to / kMovedFromMarker, from).ok());
  ASSERT_TRUE(settle_interrupted_move(to).ok());
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(snapshot_tree(to), without(new_before, {kMovedFromMarker}));
}

// The window's start does the same, beside the window.
TEST_F(SettleTest, TheWindowsStartFinishesARecordedMove) {
  old_copy_part_removed();
  tidy_vault_in_background();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::exists(to / kMovedFromMarker) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists(to / kMovedFromMarker));
  // The step lets the vault go once it is done.
  while (!try_lock_vault(Vault{to, {}}) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(without(snapshot_tree(from), {kVaultLockFile}), (TreeSnapshot{{"notes.txt", "file:the user's own file"}}));
  EXPECT_EQ(read_file(to / "library" / "w1" / "world" / "level.dat"), "level");
}

// Where the notes and config.json do not tell one story, nothing of either vault is removed.
TEST_F(SettleTest, LeavesBothVaultsWhenTheNotesDoNotAgree) {
  struct Case {
    const char* name;
    void (*arrange)(SettleTest&);
    bool settle_at_target;
  };
  const Case cases[] = {
      {"config.json names neither vault",
       [](SettleTest& t) {
         t.target_part_placed();
         ASSERT_TRUE(set_vault_root(t.temp / "elsewhere").ok());
       },
       false},
      {"the old folder's record names another target",
       [](SettleTest& t) {
         t.old_copy_part_removed();
         ASSERT_TRUE(write_move_note(t.from / kMovedToRecord, t.temp / "third").ok());
       },
       true},
      {"the old folder has no record",
       [](SettleTest& t) {
         t.old_copy_part_removed();
         fs::remove(t.from / kMovedToRecord);
       },
       true},
      {"the new vault has no library",
       [](SettleTest& t) {
         t.old_copy_part_removed();
         fs::remove_all(t.to / "library");
       },
       true},
      // config.json turned back to the old folder after its removal began: the new one is the
      // only whole copy.
      {"config.json names an old copy being taken apart",
       [](SettleTest& t) {
         t.old_copy_part_removed();
         ASSERT_TRUE(set_vault_root(t.from).ok());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(from);
    fs::remove_all(to);
    SetUp();
    c.arrange(*this);
    const TreeSnapshot old_before = snapshot_tree(from);
    const TreeSnapshot new_before = snapshot_tree(to);
    ASSERT_TRUE(settle_interrupted_move(c.settle_at_target ? to : from).ok());
    EXPECT_EQ(without(snapshot_tree(from), {kVaultLockFile}), without(old_before, {kVaultLockFile}));
    // At most the marker of a move that is over goes.
    EXPECT_EQ(without(snapshot_tree(to), {kVaultLockFile, kMovedFromMarker}),
              without(new_before, {kVaultLockFile, kMovedFromMarker}));
  }
}

TEST_F(SettleTest, ALeftoverIncomingFolderInTheVaultInForceGoes) {
  fs::remove(from / kMovingToRecord);
  write_file(from / kIncomingFolder / "library" / "w2" / "meta.json", "{}");
  ASSERT_TRUE(set_vault_root(from).ok());
  ASSERT_TRUE(settle_interrupted_move(from).ok());
  EXPECT_FALSE(fs::exists(from / kIncomingFolder));
  EXPECT_EQ(read_file(from / "library" / "w1" / "world" / "level.dat"), "level");
}

TEST_F(SettleTest, ATargetHeldByAnotherCommandIsLeftForLater) {
  target_part_placed();
  ASSERT_TRUE(set_vault_root(from).ok());
  std::optional<VaultLock> held = try_lock_vault(Vault{to, {}});
  ASSERT_TRUE(held.has_value());
  const TreeSnapshot new_before = snapshot_tree(to);
  Status settled = settle_interrupted_move(from);
  ASSERT_FALSE(settled.ok());
  EXPECT_EQ(settled.error().text(), to.string() + " is in use by another command, or cannot be changed");
  EXPECT_EQ(snapshot_tree(to), new_before);
  EXPECT_TRUE(fs::exists(from / kMovingToRecord));
  held.reset();
  ASSERT_TRUE(settle_interrupted_move(from).ok());
  EXPECT_TRUE(is_empty_target(to));
}

}  // namespace
}  // namespace corvanel
