#include "commands/vault_location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "commands/test_overrides.h"
#include "platform/folder_tree.h"
#include "platform/test_overrides.h"
#include "platform/tree_open.h"
#include "settings/config_file.h"
#include "testing/ended_process.h"
#include "testing/temp_dir.h"
#include "util/test_overrides.h"
#include "vault/vault_lock.h"
#include "vault/verified_copy.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;

TEST(SamePath, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/v/Corvanel", "/v/Corvanel", true},
      {"/v/Corvanel", "/v/Corvanel/", true},
      {"/v/Corvanel", "//v///Corvanel", true},
      {"/v/Corvanel", "/v/./Corvanel/.", true},
      {"/v/Corvanel", "/v/corvanel", false},
      {"/v/Corvanel", "/v/x/../Corvanel", false},
      {"/v/Corvanel", "v/Corvanel", false},
      {"Corvanel", "./Corvanel", true},
      {"/v/Corvanel", "/v/Corvanel/library", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(VaultFolderPath, DropsTrailingDotsAndSeparatorsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"/v/Corvanel/.", "/v/Corvanel"}, {"/v/Corvanel/./", "/v/Corvanel"}, {"/v/Corvanel/./.", "/v/Corvanel"},
      {"/v/./Corvanel", "/v/./Corvanel"}, {"/v/Corvanel/..", "/v/Corvanel/.."}, {"/.", "/"}, {".", "."},
      {"Corvanel/.", "Corvanel"},
  };
  for (const auto& [given, folder] : cases) EXPECT_EQ(vault_folder_path(given), fs::path(folder)) << given;
}

class MoveTest : public ::testing::Test {
 protected:
  TempDir temp;
  ScopedUserFolders user{temp.path()};
  fs::path old_root = temp / "old";
  RecordingProgress app;

  // A vault of four files of its own (two in nested library folders, a backup, settings.json) and
  // a file of the user's beside them.
  void SetUp() override {
    write_file(old_root / "library" / "w1" / "world" / "level.dat", "level");
    write_file(old_root / "library" / "w1" / "world" / "db" / "000001.ldb", "chunks");
    write_file(old_root / "backups" / "w1" / "20240101-000000.mcworld", "zip");
    fs::create_directories(old_root / "exports");
    write_file(old_root / "settings.json", "{\"snapshot_retention\": 2}");
    write_file(old_root / "notes.txt", "the user's own file");
    ASSERT_TRUE(set_vault_root(old_root).ok());
  }

  fs::path configured() { return load_config(); }

  static void expect_complete_vault(const fs::path& root) {
    EXPECT_EQ(read_file(root / "library" / "w1" / "world" / "level.dat"), "level");
    EXPECT_EQ(read_file(root / "library" / "w1" / "world" / "db" / "000001.ldb"), "chunks");
    EXPECT_EQ(read_file(root / "backups" / "w1" / "20240101-000000.mcworld"), "zip");
    EXPECT_EQ(read_file(root / "settings.json"), "{\"snapshot_retention\": 2}");
    EXPECT_TRUE(fs::is_directory(root / "exports"));
  }
};

TEST_F(MoveTest, AnswersWithoutMoving) {
  const fs::path inside = old_root / "sub";
  const fs::path other_vault = temp / "other";
  fs::create_directories(other_vault / "library");
  const fs::path busy = temp / "busy";
  write_file(busy / "photo.jpg", "x");

  struct Case {
    std::string path;
    bool ok;
    std::string text;
    fs::path config_after;
  };
  const Case cases[] = {
      {old_root.string() + "/", true, "That is already where the vault lives", old_root},
      {old_root.string() + "/./", true, "That is already where the vault lives", old_root},
      {busy.string(), false,
       busy.string() + " already has files in it. Pick an empty folder, or one that already holds a vault.", old_root},
      {inside.string(), false, inside.string() + " is inside the vault, so the vault cannot be moved there", old_root},
      {other_vault.string(), true, "Now using the vault already in " + other_vault.string(), other_vault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = set_vault_location_work(app, c.path);
    ASSERT_EQ(answer.ok(), c.ok);
    EXPECT_EQ(answer.ok() ? *answer : answer.error().text(), c.text);
    EXPECT_EQ(configured(), c.config_after);
  }
  EXPECT_TRUE(app.events().empty());
  expect_complete_vault(old_root);  // nothing was copied or removed
  EXPECT_FALSE(fs::exists(inside));
}

// A move runs the recovery that every changing command runs, before it copies: what killed
// commands left in the vault is settled first and never carried to the new place.
TEST_F(MoveTest, TheMoveRecoversTheVaultFirstAsEveryChangingCommandDoes) {
  const std::string ended = std::to_string(testing::ended_process());
  write_file(old_root / "library" / "w1" / (".meta.json." + ended + "-0.tmp"), "cut short");
  write_file(old_root / "backups" / "w9" / "name.txt", "a world whose backups were all deleted");
  const fs::path target = temp / "new";
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "Moved 4 files to " + target.string());
  EXPECT_FALSE(fs::exists(target / "library" / "w1" / (".meta.json." + ended + "-0.tmp")));
  EXPECT_FALSE(fs::exists(target / "backups" / "w9"));
  expect_complete_vault(target);
}

TEST_F(MoveTest, MovesTheVaultsOwnEntries) {
  write_file(old_root / "library" / "w1" / "world" / "real.txt", "r");
  app.fail_sends = true;  // a page that cannot be told does not stop the move
  const fs::path target = temp / "new" / "place";
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "Moved 5 files to " + target.string());
  std::vector<ProgressPayload> expected;
  for (uint64_t i = 1; i <= 5; ++i) expected.push_back({i, 5, ""});
  EXPECT_EQ(app.progress(), expected);

  EXPECT_EQ(configured(), target);
  expect_complete_vault(target);
  EXPECT_FALSE(fs::exists(target / kIncomingFolder));
  EXPECT_FALSE(fs::exists(target / "notes.txt"));
  for (const char* note : {kMovedFromMarker, kMovingToRecord, kMovedToRecord, kRemovedLibrary}) {
    EXPECT_FALSE(fs::exists(target / note)) << note;
    EXPECT_FALSE(fs::exists(old_root / note)) << note;
  }
  // The old folder keeps the user's file and nothing of the vault.
  EXPECT_EQ(read_file(old_root / "notes.txt"), "the user's own file");
  for (const char* name : {"library", "backups", "exports", "settings.json"}) EXPECT_FALSE(fs::exists(old_root / name)) << name;
}

// The move waits only for its own files and folders, never for the rest of the disk, and every
// folder whose entries it made or renamed is on disk before config.json names the new place.
TEST_F(MoveTest, FlushesWhatItCopiedAndPlacedBeforeConfigNamesTheTarget) {
  const fs::path target = temp / "usb" / "vault";
  ScopedFlushLog log;
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  const std::vector<FlushRecord> records = log.records();
  EXPECT_TRUE(std::none_of(records.begin(), records.end(),
                           [](const FlushRecord& r) { return r.kind == FlushRecord::Kind::FileSystem; }));
  const auto position = [&](FlushRecord::Kind kind, const fs::path& path) {
    return std::find(records.begin(), records.end(), FlushRecord{kind, path}) - records.begin();
  };
  const auto n = static_cast<std::ptrdiff_t>(records.size());
  const fs::path incoming = target / kIncomingFolder;
  const auto config_written = position(FlushRecord::Kind::File, *config_path());
  ASSERT_LT(config_written, n);
  for (const FlushRecord& made : {FlushRecord{FlushRecord::Kind::Folder, temp / "usb"},
                                  FlushRecord{FlushRecord::Kind::Folder, incoming},
                                  FlushRecord{FlushRecord::Kind::File, incoming / "settings.json"},
                                  FlushRecord{FlushRecord::Kind::File, incoming / "library" / "w1" / "world" / "level.dat"},
                                  FlushRecord{FlushRecord::Kind::Folder, incoming / "library" / "w1" / "world" / "db"},
                                  FlushRecord{FlushRecord::Kind::File, target / kMovedFromMarker}}) {
    EXPECT_LT(position(made.kind, made.path), config_written) << made.path;
  }
  // After the marker that names them the move's own (its own entry flushed with it), the renamed
  // pieces.
  const auto marker_written = position(FlushRecord::Kind::File, target / kMovedFromMarker);
  ASSERT_LT(marker_written, config_written);
  EXPECT_GE(std::count(records.begin() + marker_written, records.begin() + config_written,
                       FlushRecord{FlushRecord::Kind::Folder, target}),
            2);
}

TEST_F(MoveTest, RemovesTheEmptiedOldFolderAndALeftoverIncomingFolder) {
  fs::remove(old_root / "notes.txt");
  fs::remove(old_root / "settings.json");
  const fs::path target = temp / "usb";
  const fs::path incoming = target / kIncomingFolder;
  // A world this vault does not hold: the leftover may be its only copy, so the move stops there.
  write_file(incoming / "library" / "half" / "world" / "level.dat", "left by a move that stopped");
  auto refused = set_vault_location_work(app, target.string());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), target.string() + " is not empty: " + incoming.string() +
                                        " holds a copy an earlier move left, which this vault does not hold whole");
  EXPECT_EQ(read_file(incoming / "library" / "half" / "world" / "level.dat"), "left by a move that stopped");
  EXPECT_EQ(configured(), old_root);
  EXPECT_FALSE(fs::exists(old_root / kMovingToRecord));

  // A copy cut short of what the vault holds whole is the move's staging.
  fs::remove_all(incoming / "library" / "half");
  write_file(incoming / "library" / "w1" / "world" / "db" / "000001.ldb", "chu");
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "Moved 3 files to " + target.string());
  EXPECT_EQ(app.progress().size(), 3u);
  EXPECT_FALSE(fs::exists(old_root));
  EXPECT_FALSE(fs::exists(target / kIncomingFolder));
  EXPECT_FALSE(fs::exists(target / "library" / "half"));
  // The three moved files and the new place's own vault lock file.
  EXPECT_EQ(count_files_and_bytes(target).files, 4u);
  EXPECT_TRUE(fs::is_regular_file(vault_lock_path(target)));
}

TEST_F(MoveTest, RefusesAVaultHoldingALinkBeforeAnythingChanges) {
  write_file(temp / "elsewhere" / "world" / "level.dat", "L");
  fs::create_directory_symlink(temp / "elsewhere", old_root / "library" / "linked");
  const fs::path target = temp / "usb";
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), (old_root / "library" / "linked").string() +
                                       " is a link or a special file, so nothing was changed");
  EXPECT_EQ(configured(), old_root);
  EXPECT_TRUE(fs::is_symlink(old_root / "library" / "linked"));
  EXPECT_TRUE(fs::exists(temp / "elsewhere" / "world" / "level.dat"));
}

TEST_F(MoveTest, NoVaultYetOnlyRecordsThePlace) {
  ASSERT_TRUE(set_vault_root(temp / "never-used").ok());
  const fs::path target = temp / "chosen";
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "The vault is now at " + target.string());
  EXPECT_EQ(configured(), target);
  EXPECT_FALSE(fs::exists(target));  // the next command that opens the vault creates it
}

TEST_F(MoveTest, ACopyThatFailsPartWayLeavesTheOldVaultInUse) {
  const fs::path target = temp / "new";
  ScopedUnreadableFile unreadable(old_root / "backups" / "w1" / "20240101-000000.mcworld");
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text().rfind("copying " + (old_root / "backups" / "w1" / "20240101-000000.mcworld").string() + ": ", 0), 0u)
      << answer.error().text();
  EXPECT_EQ(app.progress().size(), 2u);  // the two library files were copied first
  EXPECT_EQ(configured(), old_root);
  expect_complete_vault(old_root);
  // Nothing at the target can be taken for a vault.
  EXPECT_TRUE(is_empty_target(target));
  EXPECT_FALSE(fs::exists(target / "library"));
}

TEST_F(MoveTest, ARemovalThatFailsPartWayLeavesTheVaultInItsNewPlace) {
  const fs::path target = temp / "new";
  std::optional<ScopedFailingRemoval> refused(std::in_place, old_root / "backups");
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "Moved 4 files to " + target.string() + ", but the old copy in " + old_root.string() +
                         " could not be removed completely: removing " + old_root.string() + ": Permission denied");
  EXPECT_EQ(configured(), target);
  expect_complete_vault(target);
  EXPECT_FALSE(fs::exists(old_root / "library"));  // the removal went on past the failure
  EXPECT_TRUE(fs::exists(old_root / "backups"));
  EXPECT_FALSE(fs::exists(old_root / "settings.json"));

  // Named once, what is left stays as it is: no later answer names it again.
  refused.reset();
  answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "That is already where the vault lives");
  EXPECT_TRUE(fs::exists(old_root / "backups"));
  EXPECT_FALSE(fs::exists(target / kMovedFromMarker));
  EXPECT_EQ(read_file(old_root / "notes.txt"), "the user's own file");
  expect_complete_vault(target);
}

// An old copy of a killed move that another command holds holds up no later answer, and none names
// it: a later settling takes it apart once it can.
TEST_F(MoveTest, AnOldCopyAnotherCommandHoldsGoesAtALaterSettling) {
  const fs::path target = temp / "new";
  ASSERT_TRUE(set_vault_location_work(app, target.string()).ok());
  // As a move killed once config.json named the target leaves it: the old copy whole, still noted.
  write_file(old_root / "library" / "w1" / "world" / "level.dat", "level");
  write_file(old_root / "library" / "w1" / "world" / "db" / "000001.ldb", "chunks");
  ASSERT_TRUE(write_move_note(old_root / kMovedToRecord, target).ok());
  ASSERT_TRUE(write_move_note(target / kMovedFromMarker, old_root).ok());
  std::optional<VaultLock> held = try_lock_vault(Vault{old_root, {}});
  ASSERT_TRUE(held.has_value());

  auto answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "That is already where the vault lives");
  EXPECT_TRUE(fs::exists(old_root / "library" / "w1"));

  held.reset();
  answer = set_vault_location_work(app, target.string());
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "That is already where the vault lives");
  EXPECT_FALSE(fs::exists(old_root / "library"));
  EXPECT_FALSE(fs::exists(target / kMovedFromMarker));
  expect_complete_vault(target);
}

// A vault that lives in a target's hidden incoming folder (adopted from a move that stopped) is
// not taken for a leftover: clearing that folder would delete the vault itself.
TEST_F(MoveTest, AVaultInsideTheTargetsIncomingFolderIsNotRemoved) {
  const fs::path target = temp / "usb";
  const fs::path adopted = target / kIncomingFolder;
  fs::create_directories(adopted);
  fs::rename(old_root / "library", adopted / "library");
  ASSERT_TRUE(set_vault_root(adopted).ok());
  auto answer = set_vault_location_work(app, target.string());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), adopted.string() + " lies inside " + target.string() +
                                       ", so the vault cannot be moved there");
  EXPECT_EQ(read_file(adopted / "library" / "w1" / "world" / "level.dat"), "level");
  EXPECT_EQ(configured(), adopted);
  EXPECT_TRUE(app.events().empty());
}

TEST_F(MoveTest, MoveVaultRefusals) {
  const fs::path busy = temp / "busy";
  write_file(busy / "x", "x");
  struct Case {
    fs::path from;
    fs::path to;
    std::string text;
  };
  const Case cases[] = {
      {temp / "nothing", temp / "t", (temp / "nothing").string() + " does not look like a vault"},
      {old_root, old_root / ".", "the vault is already there"},
      {old_root, old_root / "library" / "x", (old_root / "library" / "x").string() +
                                                " is inside the vault, so the vault cannot be moved there"},
      {old_root, busy, busy.string() + " is not empty"},
  };
  for (const Case& c : cases) {
    auto moved = move_vault(c.from, c.to, app);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().text(), c.text);
  }
  EXPECT_TRUE(app.events().empty());
  expect_complete_vault(old_root);
}

}  // namespace
}  // namespace corvanel
