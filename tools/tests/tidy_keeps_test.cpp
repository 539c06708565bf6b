// What the tidy-up at the start of every changing command keeps, as the built program runs it: a
// player's export whose name a Realm transfer's archive may also take, and a library world that
// lost only its level.dat while an older copy of it opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/backups.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;

class TidyKeeps : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";

  ToolRun work(std::vector<std::string> args) {
    args.insert(args.begin(), {"--vault", vault.string(), "work"});
    return run_tool(args);
  }
};

TEST_F(TidyKeeps, AnExportNamedLikeARealmTransferStaysAndCanBeImported) {
  testing::write_library_world(vault, "w1", {.level_name = "realm-7-slot1"}, R"({"origin":"local"})");
  const ToolRun exported = work({"export", "w1"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const fs::path archive = vault / "exports" / "realm-7-slot1.mcworld";
  ASSERT_TRUE(fs::exists(archive));

  testing::write_library_world(vault, "w2", {.level_name = "Other"}, R"({"origin":"local"})");
  const ToolRun changed = work({"delete", "w2"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_TRUE(fs::exists(archive));

  const ToolRun imported = work({"import", archive.string()});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(fs::exists(archive));
}

// The older copy is a kept backup, or a whole world.old that a replacement on a file system without
// an atomic exchange left beside the world; the listing of the library runs before the tidy-up.
TEST_F(TidyKeeps, ALibraryWorldThatLostItsLevelDatKeepsItsNewestProgress) {
  for (const bool replaced_copy : {false, true}) {
    SCOPED_TRACE(replaced_copy ? "beside a replaced copy" : "beside an older kept copy");
    fs::remove_all(vault);
    const fs::path world = testing::write_library_world(vault, "w1", {.level_name = "Home"}, R"({"origin":"local"})");
    if (replaced_copy) {
      testing::write_world_folder(world.parent_path() / "world.old", {.level_name = "Home"}, "older");
    } else {
      ASSERT_TRUE(write_snapshot(vault, "w1", world, "20260101-100000-deleted").ok());
    }
    testing::write_file(world / "db" / "000042.ldb", "two hours of play");
    fs::remove(world / "level.dat");

    EXPECT_EQ(run_tool({"--vault", vault.string(), "library"}).status, 0);
    testing::write_library_world(vault, "w2", {.level_name = "Other"}, R"({"origin":"local"})");
    const ToolRun changed = work({"delete", "w2"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(testing::read_file(world / "db" / "000042.ldb"), "two hours of play");
  }
}

}  // namespace
}  // namespace corvanel
