// A save that replaces a library world, stopped while it takes the replaced copy apart, as the built
// tool runs it under strace: on a file system that cannot exchange two folders (every renameat2
// fails with EINVAL, as such a file system answers) a kill never leaves a half world.old that the
// next save of the world would trip over, and a failure of that removal fails the save with the
// world's record already describing the copy that replaced it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "platform/folder_tree.h"
#include "strace_stops.h"
#include "testing/game_fixtures.h"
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
  fs::path worlds = testing::launcher_worlds_dir(folders);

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
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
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

TEST_F(StoppedSwap, AFailedRemovalOfTheReplacedCopyFailsTheSaveWithItsRecordRight) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  testing::write_world_folder(worlds / "G", {.level_name = "Isle"}, "chunk");
  const std::vector<std::string> save = {"--vault", vault.string(), "work", "save_to_vault", "G"};
  ASSERT_EQ(run_tool(save).status, 0);

  // Which mkdir makes the trash folder, found by a save the same as the one that is then stopped.
  testing::write_file(worlds / "G" / "db" / "000002.ldb", "played");
  const fs::path log = dir / "mkdir.log";
  testing::ToolLaunch dry;
  dry.wrapper = {"strace", "-f", "-qq", "-o", log.string(), "-e", "trace=mkdir"};
  ASSERT_EQ(run_tool(save, dry).status, 0);
  const int nth = testing::nth_call_holding(log, "mkdir", "/.corvanel-trash.");
  ASSERT_GT(nth, 0);

  testing::write_file(worlds / "G" / "db" / "000003.ldb", std::string(5000, 'p'));
  testing::ToolLaunch full;
  full.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=mkdir",
                  "-e", "inject=mkdir:error=ENOSPC:when=" + std::to_string(nth)};
  const ToolRun failed = run_tool(save, full);
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.err.find("replacing " + (library_folder() / "world").string()), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("No space left on device"), std::string::npos) << failed.err;
  auto library = list_library_worlds(Vault{vault, {}});
  ASSERT_TRUE(library.ok() && library->size() == 1);
  EXPECT_EQ(world_fingerprint(library->front().world), world_fingerprint(worlds / "G"));
  EXPECT_EQ(library->front().size_bytes, folder_size(library->front().world));

  const ToolRun repeated = run_tool(save);
  EXPECT_EQ(repeated.status, 0) << repeated.err;
  EXPECT_EQ(names_in_library_folder(), (std::vector<std::string>{"meta.json", "world"}));
}

}  // namespace
}  // namespace corvanel
