// A vault folder reached through a second path: the disk mounted at two places, here bind mounts of
// the vault and of its library in the test's own mounts. A move into the vault through such a path
// would copy the vault into itself, so it is refused before anything is copied, as a target inside
// the vault spelled the usual way is.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "testing/private_mounts.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::snapshot_tree;
using testing::write_file;

TEST(VaultMoveSecondPath, AMoveIntoTheVaultThroughABindMountOfItIsRefused) {
  testing::TempDir dir;
  testing::ScopedMountsUnder mounts{dir.path()};
  testing::ScopedUserFolders folders{dir / "user"};
  const fs::path vault = dir / "vault";
  const fs::path alias = dir / "alias";
  testing::write_library_world(vault, "w1", {.level_name = "One"}, R"({"origin_folder":"One"})");
  write_file(vault / "backups" / "w1" / "20240101-000000.mcworld", "an archive");
  write_file(vault / "exports" / "One.mcworld", "an export");
  ASSERT_TRUE(set_vault_root(vault).ok());
  // The whole vault at a second place, and its library alone at a third.
  const fs::path shelf = dir / "shelf";
  fs::create_directories(alias);
  fs::create_directories(shelf);
  if (const std::string why = testing::bind_mount(vault, alias); !why.empty()) {
    GTEST_SKIP() << "no bind mount can be made here (" << why << ")";
  }
  ASSERT_EQ(testing::bind_mount(vault / "library", shelf), "");
  // The vault as it is, but for its lock file, which the move's first step may make.
  const auto content = [&] {
    testing::TreeSnapshot tree = snapshot_tree(vault);
    tree.erase(".corvanel-lock");
    return tree;
  };
  const testing::TreeSnapshot before = content();

  testing::ToolLaunch launch;
  launch.time_limit = std::chrono::seconds(60);  // a copy into itself ends only at a path too long
  for (const fs::path& target : {alias / "library" / "newhome", alias / "backups" / "newhome",
                                  alias / "exports" / "newhome", shelf / "newhome"}) {
    SCOPED_TRACE(target.string());
    const testing::ToolRun r = testing::run_tool({"work", "set_vault_location", target.string()}, launch);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, target.string() + " is inside the vault, so the vault cannot be moved there\n");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(content(), before);
    EXPECT_EQ(load_config(), vault);
  }
}

}  // namespace
}  // namespace corvanel
