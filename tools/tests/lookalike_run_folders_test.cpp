// Folders named like the store's run folders that no run of the store made: a world the player
// copied in under such a name, or another tool's leftover. The tidy-up at the start of every
// changing command takes only a folder that holds the store's own lock file, and never one that
// holds a level.dat at its top (a run folder holds what it holds one level down); it writes
// nothing into any other. So whatever such a folder holds stays, in the game's worlds folder,
// beside it, in the library, in a library world's folder and in a backups folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/run_folder.h"
#include "testing/ended_process.h"
#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;

class LookalikeRunFolders : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = testing::launcher_worlds_dir(folders);
  std::string gone = std::to_string(testing::ended_process());

  ToolRun work(std::vector<std::string> args) const { return run_tool(testing::work_in(vault, std::move(args))); }
};

TEST_F(LookalikeRunFolders, StayWithAllTheyHoldAndGainNoLockFile) {
  testing::write_library_world(vault, "w1", {.level_name = "Home"}, R"({"origin":"local"})");
  testing::write_world_folder(worlds / "G", {.level_name = "Isle"}, "chunk");

  struct Lookalike {
    fs::path folder;
    bool world_at_top;  // else one level down, as a run folder holds it
    bool with_lock_file = false;
  };
  const fs::path beside = worlds.parent_path();
  const std::vector<Lookalike> lookalikes = {
      {worlds / ".corvanel-play.1-0", true},
      {worlds / (".corvanel-trash." + gone + "-0"), true},
      {worlds / (".corvanel-removing." + gone + "-1"), false},
      {worlds / ".corvanel-removing.1-2", true},
      {worlds / (".corvanel-play." + gone + "-3"), true, true},
      {beside / (".corvanel-play." + gone + "-0"), true},
      {beside / ".corvanel-trash.1-1", false},
      {vault / "library" / (".corvanel-trash." + gone + "-0"), true},
      {vault / "library" / "w1" / ".corvanel-trash.1-0", true},
      {vault / "library" / "w1" / (".corvanel-trash." + gone + "-1"), false},
      {vault / "backups" / "w1" / (".corvanel-trash." + gone + "-0"), true},
      {vault / "backups" / "w2" / ".corvanel-trash.1-0", false},
  };
  std::map<fs::path, testing::TreeSnapshot> before;
  for (const Lookalike& l : lookalikes) {
    const fs::path world = l.world_at_top ? l.folder : l.folder / "Copied";
    testing::write_world_folder(world, {.level_name = "Copied in"}, "the player's " + l.folder.filename().string());
    if (l.with_lock_file) testing::write_file(l.folder / kRunLockFile, "");
    before[l.folder] = testing::snapshot_tree(l.folder);
  }

  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"save_to_vault", "G"}, {"put_away", "G"}, {"play", "w1"}}) {
    SCOPED_TRACE(command.front());
    const ToolRun ran = work(command);
    ASSERT_EQ(ran.status, 0) << ran.err;
    for (const Lookalike& l : lookalikes) {
      SCOPED_TRACE(l.folder.string());
      EXPECT_EQ(testing::snapshot_tree(l.folder), before[l.folder]);
      EXPECT_EQ(fs::exists(l.folder / kRunLockFile), l.with_lock_file);
    }
  }
  // The commands did their own work beside them.
  EXPECT_FALSE(fs::exists(worlds / "G"));
  auto library = list_library_worlds(Vault{vault, {}});
  ASSERT_TRUE(library.ok());
  EXPECT_EQ(library->size(), 2u);
}

}  // namespace
}  // namespace corvanel
