// Moving worlds where the file system gets in the way: a save into a vault that runs out of space,
// a play into a worlds folder that is a file system by itself, a put-away whose game folder cannot
// be removed. Each mounts what it needs in a mount namespace of the test's own (CTest runs each
// case in its own process).
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "game/process_list.h"
#include "game/test_overrides.h"
#include "testing/private_mounts.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "util/file_steps.h"
#include "vault/backups.h"
#include "vault/layout.h"
#include "vault/meta.h"
#include "vault/moving.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::enter_private_mounts;
using testing::mount_small_tmpfs;
using testing::snapshot_tree;
using testing::TempDir;
using testing::write_file;
using testing::write_world_folder;

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

TEST(SaveIntoAFullDisk, FailsClearlyAndLeavesVaultAndGameAsTheyWere) {
  TempDir dir;
  const fs::path small = dir / "small";
  fs::create_directories(small);
  if (const std::string why = mount_small_tmpfs(small, "4m"); !why.empty()) {
    GTEST_SKIP() << "no small file system can be mounted here (" << why << ")";
  }
  ScopedProcessList no_game({});
  const Vault vault{small / "vault", {}};
  fs::create_directories(library_dir(vault.root));
  const fs::path game = dir / "game" / "G";

  // First a world that fits: saved, with its backup.
  write_world_folder(game, {.level_name = "Isle", .random_seed = 1, .last_played = 10}, random_bytes(900'000, 1));
  auto first = save_world_into_vault(vault, game, "G", "20260101-000000");
  ASSERT_TRUE(first.ok()) << first.error().text();

  struct Case {
    const char* name;
    const char* folder;
    size_t bytes;
  };
  const Case cases[] = {
      {"a new world larger than the free space", "Big", 5'000'000},
      {"a new copy of the saved world that does not fit beside the old one", "G", 2'500'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path world = dir / "game" / c.folder;
    write_world_folder(world, {.level_name = "Isle", .random_seed = 1, .last_played = 20},
                       random_bytes(c.bytes, 2));
    const auto vault_before = snapshot_tree(vault.root);
    const auto game_before = snapshot_tree(dir / "game");
    auto saved = save_world_into_vault(vault, world, c.folder, "20260101-000001");
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().text().find(std::strerror(ENOSPC)), std::string::npos) << saved.error().text();
    EXPECT_EQ(snapshot_tree(vault.root), vault_before);
    EXPECT_EQ(snapshot_tree(dir / "game"), game_before);
    auto listed = list_library_worlds(vault);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, first->id);
  }
  ::umount2(small.c_str(), MNT_DETACH);
}

TEST(PlayIntoAWorldsFolderOfItsOwn, CopiesAndRecordsTheWorld) {
  TempDir dir;
  const fs::path worlds = dir / "game" / "minecraftWorlds";
  fs::create_directories(worlds);
  if (const std::string why = mount_small_tmpfs(worlds, "4m"); !why.empty()) {
    GTEST_SKIP() << "no small file system can be mounted here (" << why << ")";
  }
  ScopedProcessList no_game({});
  const Vault vault{dir / "vault", {}};
  testing::write_library_world(vault.root, "w1", {.level_name = "Isle", .last_played = 5});
  auto played = play_world(vault, "w1", worlds, "20260101-000000");
  ASSERT_TRUE(played.ok()) << played.error().text();
  EXPECT_EQ(*played, worlds / "CN20260101-000000");
  EXPECT_TRUE(fs::is_regular_file(*played / "level.dat"));
  EXPECT_EQ(read_meta(vault.root, "w1").origin_folder, "CN20260101-000000");
  // Nothing of the copy is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(worlds), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "game"), fs::directory_iterator()), 1);
  ::umount2(worlds.c_str(), MNT_DETACH);
}

TEST(PutAwayOfAFolderThatCannotBeRemoved, LeavesTheGameWorldWhereItWas) {
  TempDir dir;
  const fs::path game = dir / "game" / "G";
  write_world_folder(game, {.level_name = "Isle", .random_seed = 1, .last_played = 10}, "content");
  write_file(dir / "pinned", "pinned");
  if (const std::string why = enter_private_mounts(); !why.empty()) {
    GTEST_SKIP() << "no mount can be made here (" << why << ")";
  }
  // A file mounted over level.dat cannot be removed (EBUSY), while its folder can still be renamed.
  if (::mount((dir / "pinned").c_str(), (game / "level.dat").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mount can be made here (" << std::strerror(errno) << ")";
  }
  ScopedProcessList no_game({});
  const Vault vault{dir / "vault", {}};
  fs::create_directories(library_dir(vault.root));

  auto put = put_away_world(vault, game, "G", "20260101-000000");
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error().text(), "removing source " + display_path(game) + ": " + std::strerror(EBUSY));
  // Saved, and still the game's world under its own name, which the record still names.
  EXPECT_TRUE(fs::is_regular_file(game / "level.dat"));
  EXPECT_TRUE(fs::is_regular_file(game / "db" / "000001.ldb"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "game"), fs::directory_iterator()), 1);
  auto listed = list_library_worlds(vault);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().origin_folder, "G");
  ::umount2((game / "level.dat").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace corvanel
