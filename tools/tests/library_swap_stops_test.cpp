// A save that replaces a library world, stopped while it takes the replaced copy apart on a file
// system that cannot exchange two folders (strace makes every renameat2 fail with EINVAL, as such
// a file system answers), as the built tool runs it: what is left is never a half world.old that
// the next save of the world would trip over.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/fingerprint.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;

constexpr int kKilled = 128 + SIGKILL;

class StoppedSwap : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = folders.local() / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds";

  // `save_to_vault G` under strace with every renameat2 refused, and `more` options.
  ToolRun save_without_exchange(const std::vector<std::string>& more = {}) const {
    testing::ToolLaunch launch;
    launch.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2,unlinkat",
                      "-e", "inject=renameat2:error=EINVAL"};
    launch.wrapper.insert(launch.wrapper.end(), more.begin(), more.end());
    launch.time_limit = std::chrono::seconds(60);
    return run_tool({"--vault", vault.string(), "work", "save_to_vault", "G"}, launch);
  }

  fs::path library_folder() const {
    auto library = list_library_worlds(Vault{vault, {}});
    return library.ok() && library->size() == 1 ? library->front().world.parent_path() : fs::path();
  }

  std::vector<std::string> names_in_library_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(library_folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(StoppedSwap, KilledWhileTheReplacedCopyGoesTheNextSaveGoesThrough) {
  testing::ToolLaunch plain;
  plain.wrapper = {"strace", "-o", "/dev/null"};
  if (run_tool({"--help"}, plain).status != 0) GTEST_SKIP() << "strace cannot trace here";
  testing::write_world_folder(worlds / "G", {.level_name = "Isle"}, "chunk");
  for (int i = 2; i < 8; ++i) testing::write_file(worlds / "G" / "db" / ("00000" + std::to_string(i) + ".ldb"), "more");
  const ToolRun first = run_tool({"--vault", vault.string(), "work", "save_to_vault", "G"});
  ASSERT_EQ(first.status, 0) << first.err;

  bool stopped_while_it_went = false;
  for (int nth = 1; nth <= 12; ++nth) {
    SCOPED_TRACE("killed at unlinkat " + std::to_string(nth));
    testing::write_file(worlds / "G" / "db" / "000099.ldb", "played " + std::to_string(nth));
    const ToolRun killed = save_without_exchange({"-e", "inject=unlinkat:signal=SIGKILL:when=" + std::to_string(nth)});
    if (killed.status != kKilled) break;  // it had finished
    ASSERT_FALSE(library_folder().empty()) << "the library no longer lists the world";
    stopped_while_it_went = stopped_while_it_went || names_in_library_folder().size() > 2;

    testing::write_file(worlds / "G" / "db" / "000099.ldb", "played again " + std::to_string(nth));
    const ToolRun next = save_without_exchange();
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(world_fingerprint(library_folder() / "world"), world_fingerprint(worlds / "G"));
    EXPECT_EQ(names_in_library_folder(), (std::vector<std::string>{"meta.json", "world"}));
  }
  EXPECT_TRUE(stopped_while_it_went);
}

}  // namespace
}  // namespace corvanel
