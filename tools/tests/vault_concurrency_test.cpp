// Two corvanel-tool processes changing one vault at once. The test holds the vault lock itself
// until both children wait for it, then lets them go, so they meet at the lock on every run; the
// outcome must be the same whichever of them goes first.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcworld/mcworld.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/library.h"
#include "vault/vault_lock.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::finish_tool;
using testing::start_tool;
using testing::TempDir;
using testing::ToolProcess;
using testing::ToolRun;

// How many holders wait, blocked, for the flock of `file` (the "->" lines of /proc/locks).
int waiters_on(const fs::path& file) {
  struct stat st;
  // A file that cannot be looked up counts as having no waiters, so the caller goes on polling
  // until its own time limit.
  if (::stat(file.c_str(), &st) != 0) return 0;
  // /proc/locks writes a file as major:minor:inode and a space. The colon and the space keep inode
  // 42 from matching 142 or 420.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  int count = 0;
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) ++count;
  }
  return count;
}

// Starts every command while the test holds the vault, and releases it once all of them wait.
std::vector<ToolRun> run_meeting_at_the_lock(const Vault& vault,
                                             const std::vector<std::vector<std::string>>& commands) {
  // Taken before any command starts; otherwise the first could be done before the second had even
  // begun.
  std::optional<VaultLock> held = try_lock_vault(vault);
  EXPECT_TRUE(held.has_value());
  std::vector<ToolProcess> processes;
  for (const auto& args : commands) processes.push_back(start_tool(args));
  // Bounds the wait, so a command that exits early or never reaches the lock gives a failed
  // expectation and not a hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waiters_on(vault_lock_path(vault.root)) < static_cast<int>(commands.size()) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // An EXPECT, because the function must go on after a failure to release the lock and reap the
  // children.
  EXPECT_EQ(waiters_on(vault_lock_path(vault.root)), static_cast<int>(commands.size()))
      << "not every command waited for the vault";
  // Has to come before finish_tool: the children are blocked on this lock and were started without
  // a time limit, so waiting for them first would never end.
  held.reset();
  std::vector<ToolRun> runs;
  // Results keep the order of commands, whichever process got the lock first.
  for (ToolProcess& p : processes) runs.push_back(finish_tool(p));
  return runs;
}

std::vector<std::string> in_vault(const Vault& vault, std::vector<std::string> args) {
  args.insert(args.begin(), {"--vault", vault.root.string()});
  return args;
}

class TwoToolsAtOnce : public ::testing::Test {
 protected:
  // Declared first because the initializers of the members below use it.
  TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  Vault vault{dir / "vault", {}};
  // Makes the vault's root as well, ahead of the test taking the lock, which happens before any
  // command could create it.
  void SetUp() override { fs::create_directories(vault.root / "library"); }
};

TEST_F(TwoToolsAtOnce, TwoImportsAddTwoWorlds) {
  for (const char* name : {"North", "South"}) {
    testing::write_world_folder(dir / name, {.level_name = std::string(name)}, name);
    ASSERT_TRUE(export_mcworld(dir / name, dir / (std::string(name) + ".mcworld")).ok());
  }
  const auto runs = run_meeting_at_the_lock(
      vault, {in_vault(vault, {"import", (dir / "North.mcworld").string()}),
              in_vault(vault, {"import", (dir / "South.mcworld").string()})});
  for (const ToolRun& r : runs) EXPECT_EQ(r.status, 0) << r.err;
  auto worlds = list_library_worlds(vault);
  ASSERT_TRUE(worlds.ok());
  std::vector<std::string> names;
  for (const LibraryWorld& w : *worlds) names.push_back(w.name);
  // Either import may go first, so the names are sorted to make the comparison independent of that
  // order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"North", "South"}));
}

// Both saves start on an empty library. Whichever gets the lock second has to notice the world the
// first one just made; acting on a look taken before the lock would leave two.
TEST_F(TwoToolsAtOnce, TwoFirstSavesOfOneGameFolderMakeOneLibraryWorld) {
  const fs::path game = dir / "game" / "Home=";
  testing::write_world_folder(game, {.level_name = "Home"}, "first");
  const auto runs = run_meeting_at_the_lock(
      vault, {in_vault(vault, {"save", game.string()}), in_vault(vault, {"save", game.string()})});
  for (const ToolRun& r : runs) EXPECT_EQ(r.status, 0) << r.err;
  auto worlds = list_library_worlds(vault);
  ASSERT_TRUE(worlds.ok());
  ASSERT_EQ(worlds->size(), 1u);
  EXPECT_EQ(worlds->front().origin_folder, "Home=");
}

TEST_F(TwoToolsAtOnce, ADeleteAndAPutAwayOfOneWorldLoseNoVersion) {
  const fs::path game = dir / "game" / "Home=";
  testing::write_world_folder(game, {.level_name = "Home"}, "first");
  const ToolRun saved = testing::run_tool(in_vault(vault, {"save", game.string()}));
  ASSERT_EQ(saved.status, 0) << saved.err;
  // The id is needed for the delete below and comes from the JSON that save prints on stdout.
  const std::string id = nlohmann::json::parse(saved.out)["id"];
  // Written after the save, so at this point the game folder holds the one copy of this file and
  // the library's world lacks it. Losing it in either order of the two commands is what the test
  // would catch.
  testing::write_file(game / "db" / "newest.ldb", "the newest version");

  const auto runs = run_meeting_at_the_lock(
      vault, {in_vault(vault, {"work", "delete", id}), in_vault(vault, {"put-away", game.string()})});
  for (const ToolRun& r : runs) EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(game));

  // The newest version is in the library, or (when the delete came second) in its kept backup.
  bool found = false;
  // Searches the whole vault, loose files and archives alike, so the test depends on neither the
  // folder nor the name under which the version is kept.
  for (const auto& e : fs::recursive_directory_iterator(vault.root)) {
    if (e.path().filename() == "newest.ldb") found = true;
    if (e.path().extension() == ".mcworld") {
      // Lies beside the vault, not in it, so the walk does not run into it. The name is unpacked0
      // until a copy is found and unpacked1 after; clearing it first means each archive is judged
      // by its own files.
      const fs::path unpacked = dir / ("unpacked" + std::to_string(found));
      fs::remove_all(unpacked);
      ASSERT_TRUE(import_mcworld(e.path(), unpacked).ok());
      if (testing::read_file(unpacked / "db" / "newest.ldb") == "the newest version") found = true;
    }
  }
  EXPECT_TRUE(found);
}

// Both worlds have the level name Twin, so both exports aim at the same Twin.mcworld.
TEST_F(TwoToolsAtOnce, TwoExportsOfSameNamedWorldsWriteAWholeArchive) {
  testing::write_library_world(vault.root, "wa", {.level_name = "Twin"});
  testing::write_library_world(vault.root, "wb", {.level_name = "Twin"});
  // Gives wa alone an extra file of 1 << 20 = 1,048,576 bytes, so the two exports differ in
  // content and size.
  testing::write_file(vault.root / "library" / "wa" / "world" / "db" / "big.ldb", std::string(1 << 20, 'a'));
  const auto runs = run_meeting_at_the_lock(
      vault, {in_vault(vault, {"work", "export", "wa"}), in_vault(vault, {"work", "export", "wb"})});
  for (const ToolRun& r : runs) EXPECT_EQ(r.status, 0) << r.err;
  const fs::path archive = vault.root / "exports" / "Twin.mcworld";
  // Which twin the archive holds is left open, as either export may come last; it has to unpack
  // and contain a level.dat.
  ASSERT_TRUE(import_mcworld(archive, dir / "unpacked").ok());
  EXPECT_TRUE(fs::exists(dir / "unpacked" / "level.dat"));
  // A partly written file left under another extension by either export would fail here.
  for (const auto& e : fs::directory_iterator(vault.root / "exports")) {
    EXPECT_EQ(e.path().extension(), ".mcworld") << e.path();
  }
}

}  // namespace
}  // namespace corvanel
