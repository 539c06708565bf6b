#include "commands/interrupted_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/vault_location.h"
#include "platform/abandoned_files.h"
#include "removal/test_overrides.h"
#include "settings/config_file.h"
#include "startup/vault_tidy.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "vault/meta.h"
#include "vault/test_overrides.h"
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
    // A whole record, which the listings that compare worlds leave as it is.
    Meta meta;
    meta.size_bytes = 5;
    ASSERT_TRUE(write_meta(root, "w1", meta).ok());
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
  EXPECT_EQ(without(snapshot_tree(from), {kVaultLockFile}), without(old_before, {kMovingToRecord, kVaultLockFile}));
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
  EXPECT_EQ(without(snapshot_tree(to), {kVaultLockFile}), without(new_before, {kMovedFromMarker, kVaultLockFile}));

  // Killed before the record changed, and with nothing else in the old folder: it goes entirely.
  fs::remove_all(from);
  write_vault(from);
  ASSERT_TRUE(write_move_note(from / kMovingToRecord, to).ok());
  ASSERT_TRUE(write_move_note(to / kMovedFromMarker, from).ok());
  ASSERT_TRUE(settle_interrupted_move(to).ok());
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(without(snapshot_tree(to), {kVaultLockFile}), without(new_before, {kMovedFromMarker, kVaultLockFile}));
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

// A copy never verified goes as the move's staging where the vault holds its source whole; the
// copy of a world it lacks may be the only one left, and stays.
TEST_F(SettleTest, ALeftoverIncomingFolderInTheVaultInForceKeepsOnlyWhatTheVaultLacks) {
  fs::remove(from / kMovingToRecord);
  write_file(from / kIncomingFolder / "library" / "w1" / "meta.json", "{}");
  write_file(from / kIncomingFolder / "settings.json", "{");
  ASSERT_TRUE(set_vault_root(from).ok());
  ASSERT_TRUE(settle_interrupted_move(from).ok());
  EXPECT_FALSE(fs::exists(from / kIncomingFolder));
  EXPECT_EQ(read_file(from / "library" / "w1" / "world" / "level.dat"), "level");

  write_file(from / kIncomingFolder / "library" / "w2" / "world" / "level.dat", "only here");
  ASSERT_TRUE(settle_interrupted_move(from).ok());
  EXPECT_EQ(read_file(from / kIncomingFolder / "library" / "w2" / "world" / "level.dat"), "only here");
}

TEST_F(SettleTest, ATargetHeldByAnotherCommandIsLeftForLater) {
  target_part_placed();
  ASSERT_TRUE(set_vault_root(from).ok());
  std::optional<VaultLock> held = try_lock_vault(Vault{to, {}});
  ASSERT_TRUE(held.has_value());
  const TreeSnapshot new_before = snapshot_tree(to);
  auto settled = settle_interrupted_move(from);
  ASSERT_FALSE(settled.ok());
  EXPECT_EQ(settled.error().text(), to.string() + " is in use by another command, or cannot be changed");
  EXPECT_EQ(snapshot_tree(to), new_before);
  EXPECT_TRUE(fs::exists(from / kMovingToRecord));
  held.reset();
  ASSERT_TRUE(settle_interrupted_move(from).ok());
  EXPECT_TRUE(is_empty_target(to));
}

// Every regular file under `root`, with its path.
std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  return files;
}

// Where a file that a settling may rename is found after it: a library set aside is put back, and
// the pieces of an incoming folder are placed in the folder that holds it.
fs::path placed_at(const fs::path& file) {
  for (fs::path up = file.parent_path(); up.has_relative_path() && up != up.parent_path(); up = up.parent_path()) {
    if (up.filename() == kRemovedLibrary) return up.parent_path() / "library" / file.lexically_relative(up);
    if (up.filename() == kIncomingFolder) return up.parent_path() / file.lexically_relative(up);
  }
  return file;
}

// Each file of `before` that is gone (the move's own notes aside) went through the removal gate,
// by a proof, as a temporary of the store or as trash an ended run left; the settling never
// removes on a command's own word.
void expect_every_removal_gated(const std::vector<fs::path>& before, const std::vector<RemovalRecord>& removals) {
  for (const RemovalRecord& removal : removals) {
    EXPECT_NE(removal.reason, RemovalRecord::Reason::Verified) << removal.path;
  }
  for (const fs::path& file : before) {
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) continue;
    if (fs::exists(placed_at(file))) continue;
    const fs::path name = file.filename();
    if (name == kMovingToRecord || name == kMovedToRecord || name == kMovedFromMarker) continue;
    bool gated = temp_file_writer(name.native()).has_value();
    for (const RemovalRecord& removal : removals) {
      const auto [inside, _] = std::mismatch(removal.path.begin(), removal.path.end(), file.begin(), file.end());
      gated = gated || inside == removal.path.end();
    }
    EXPECT_TRUE(gated) << file << " went without passing the removal gate";
  }
}

// What a killed move left, what the player changed before the settling, and what must then be
// where: a world one side lacks is never removed with the move's copy.
TEST_F(SettleTest, EveryRemovalIsProvedAndWhatTheOtherSideLacksStays) {
  struct Case {
    const char* name;
    std::function<void(SettleTest&)> arrange;
    bool settle_at_target;
    std::function<void(SettleTest&)> expect;
  };
  const auto placed_whole = [](SettleTest& t) {
    write_vault(t.to);
    ASSERT_TRUE(write_move_note(t.to / kMovedFromMarker, t.from).ok());
  };
  const auto recorded = [placed_whole](SettleTest& t) {
    placed_whole(t);
    ASSERT_TRUE(set_vault_root(t.to).ok());
  };
  const auto only_the_users_file_is_left = [](SettleTest& t) {
    EXPECT_EQ(without(snapshot_tree(t.from), {kVaultLockFile}), (TreeSnapshot{{"notes.txt", "file:the user's own file"}}));
    EXPECT_EQ(read_file(t.to / "library" / "w1" / "world" / "level.dat"), "level");
    EXPECT_FALSE(fs::exists(t.to / kMovedFromMarker));
  };
  const Case cases[] = {
      {"undone: config.json never named the target",
       [](SettleTest& t) {
         t.target_part_placed();
         ASSERT_TRUE(set_vault_root(t.from).ok());
       },
       false, [](SettleTest& t) { EXPECT_EQ(without(snapshot_tree(t.to), {kVaultLockFile}), TreeSnapshot{}); }},
      {"undone: a world was saved into the target",
       [placed_whole](SettleTest& t) {
         placed_whole(t);
         write_file(t.to / "library" / "w9" / "world" / "level.dat", "saved into the target");
         ASSERT_TRUE(set_vault_root(t.from).ok());
       },
       false,
       [](SettleTest& t) {
         EXPECT_EQ(read_file(t.to / "library" / "w9" / "world" / "level.dat"), "saved into the target");
         EXPECT_FALSE(fs::exists(t.to / "library" / "w1"));
         EXPECT_FALSE(fs::exists(t.to / kMovedFromMarker));
         EXPECT_FALSE(fs::exists(t.from / kMovingToRecord));
         EXPECT_EQ(read_file(t.from / "library" / "w1" / "world" / "level.dat"), "level");
       }},
      {"undone: the old vault's world was played since",
       [placed_whole](SettleTest& t) {
         placed_whole(t);
         write_file(t.from / "library" / "w1" / "world" / "level.dat", "played since");
         ASSERT_TRUE(set_vault_root(t.from).ok());
       },
       false,
       [](SettleTest& t) {
         EXPECT_EQ(read_file(t.to / "library" / "w1" / "world" / "level.dat"), "level");
         EXPECT_FALSE(fs::exists(t.to / "settings.json"));
       }},
      // Killed while copying, after which the old vault's world lost its level.dat: the copy
      // never verified holds the only whole one.
      {"undone: a copy never verified holds a world the old vault no longer holds whole",
       [](SettleTest& t) {
         write_vault(t.to / kIncomingFolder);
         fs::remove(t.from / "library" / "w1" / "world" / "level.dat");
         ASSERT_TRUE(set_vault_root(t.from).ok());
       },
       false,
       [](SettleTest& t) {
         EXPECT_EQ(read_file(t.to / kIncomingFolder / "library" / "w1" / "world" / "level.dat"), "level");
         // Nothing else stays: the vault holds the rest whole.
         EXPECT_EQ(without(snapshot_tree(t.to / kIncomingFolder),
                           {"library", "library/w1", "library/w1/world", "library/w1/world/level.dat", "library/w1/meta.json"}),
                   TreeSnapshot{});
         EXPECT_FALSE(fs::exists(t.from / kMovingToRecord));
         EXPECT_TRUE(fs::exists(t.from / "library" / "w1" / "meta.json"));
       }},
      {"taken apart: config.json names the target", recorded, true, only_the_users_file_is_left},
      {"taken apart: a world was saved into the old folder",
       [recorded](SettleTest& t) {
         recorded(t);
         write_file(t.from / "library" / "w9" / "world" / "level.dat", "saved into the old folder");
       },
       true,
       [](SettleTest& t) {
         EXPECT_EQ(read_file(t.from / "library" / "w9" / "world" / "level.dat"), "saved into the old folder");
         EXPECT_FALSE(fs::exists(t.from / "library" / "w1"));
         EXPECT_FALSE(fs::exists(t.from / kMovingToRecord));
         EXPECT_FALSE(fs::exists(t.from / kMovedToRecord));
         EXPECT_FALSE(fs::exists(t.to / kMovedFromMarker));
       }},
      {"taken apart: the library set aside differs from the new vault's",
       [](SettleTest& t) {
         t.old_copy_part_removed();
         write_file(t.from / kRemovedLibrary / "w1" / "world" / "level.dat", "played since");
       },
       true,
       [](SettleTest& t) {
         EXPECT_EQ(read_file(t.from / "library" / "w1" / "world" / "level.dat"), "played since");
         EXPECT_FALSE(fs::exists(t.from / kRemovedLibrary));
         EXPECT_FALSE(fs::exists(t.from / "backups"));
         EXPECT_FALSE(fs::exists(t.from / kMovedToRecord));
       }},
      {"placed: config.json named the target before its pieces were placed",
       [](SettleTest& t) {
         write_vault(t.to / kIncomingFolder);
         ASSERT_TRUE(write_move_note(t.to / kMovedFromMarker, t.from).ok());
         fs::create_directories(t.to / "library");  // as a command that only reads makes it
         ASSERT_TRUE(set_vault_root(t.to).ok());
       },
       true,
       [only_the_users_file_is_left](SettleTest& t) {
         only_the_users_file_is_left(t);
         EXPECT_FALSE(fs::exists(t.to / kIncomingFolder));
         EXPECT_EQ(read_file(t.to / "backups" / "w1" / "20240101-000000.mcworld"), "zip");
       }},
      {"a record that names its own folder",
       [](SettleTest& t) {
         ASSERT_TRUE(write_move_note(t.from / kMovingToRecord, t.from).ok());
         ASSERT_TRUE(set_vault_root(t.from).ok());
       },
       false,
       [](SettleTest& t) {
         EXPECT_FALSE(fs::exists(t.from / kMovingToRecord));
         EXPECT_EQ(read_file(t.from / "library" / "w1" / "world" / "level.dat"), "level");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(from);
    fs::remove_all(to);
    SetUp();
    c.arrange(*this);
    std::vector<fs::path> before = files_under(from);
    for (fs::path& file : files_under(to)) before.push_back(std::move(file));
    ScopedRemovalLog log;
    auto settled = settle_interrupted_move(c.settle_at_target ? to : from);
    ASSERT_TRUE(settled.ok()) << settled.error().text();
    EXPECT_FALSE(settled->old_copy_left);
    c.expect(*this);
    expect_every_removal_gated(before, log.records());
  }
}

// An old copy that cannot be taken apart now holds up nothing of the vault in force: the settling
// answers which folder and why, and keeps the marker so that a later one goes on.
TEST_F(SettleTest, AnOldCopyThatCannotBeTakenApartIsNamed) {
  write_vault(to);
  ASSERT_TRUE(write_move_note(to / kMovedFromMarker, from).ok());
  ASSERT_TRUE(set_vault_root(to).ok());
  std::optional<VaultLock> held = try_lock_vault(Vault{from, {}});
  ASSERT_TRUE(held.has_value());
  auto settled = settle_interrupted_move(to);
  ASSERT_TRUE(settled.ok()) << settled.error().text();
  ASSERT_TRUE(settled->old_copy_left);
  EXPECT_EQ(settled->old_copy_left->folder, from);
  EXPECT_EQ(settled->old_copy_left->why.text(), from.string() + " is in use by another command, or cannot be changed");
  EXPECT_TRUE(fs::exists(to / kMovedFromMarker));
  EXPECT_EQ(read_file(from / "library" / "w1" / "world" / "level.dat"), "level");

  held.reset();
  settled = settle_interrupted_move(to);
  ASSERT_TRUE(settled.ok());
  EXPECT_FALSE(settled->old_copy_left);
  EXPECT_FALSE(fs::exists(from / "library"));
}

}  // namespace
}  // namespace corvanel
