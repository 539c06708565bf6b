// A vault folder that cannot be made, as the built tool meets it: every command, the views and
// the changing commands alike, answers the one text the opening of a vault gives, "creating
// {root}/library" over the system's error, and nothing is made anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strace_stops.h"
#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;

class UnopenableVault : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};

  void SetUp() override {
    testing::write_world_folder(testing::launcher_worlds_dir(folders) / "G", {.level_name = "G"}, "chunks");
    testing::write_file(dir / "archive.mcworld", "not looked at");
  }

  // The commands of a player's vault, each with what it needs.
  std::vector<std::vector<std::string>> commands() const {
    return {{"overview"},        {"save_to_vault", "G"}, {"put_away", "G"},
            {"back_up", "w1"},   {"play", "w1"},         {"import", (dir / "archive.mcworld").string()},
            {"delete", "w1"}};
  }

  static ToolRun work(const fs::path& root, std::vector<std::string> args, const std::vector<std::string>& strace) {
    args.insert(args.begin(), {"--vault", root.string(), "work"});
    testing::ToolLaunch launch;
    if (!strace.empty()) {
      launch.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null"};
      launch.wrapper.insert(launch.wrapper.end(), strace.begin(), strace.end());
    }
    return run_tool(args, launch);
  }
};

TEST_F(UnopenableVault, EveryCommandAnswersAsTheVaultsOpeningDoes) {
  testing::write_file(dir / "afile", "a file where a folder should be");
  const fs::path under_a_file = dir / "afile" / "vault";
  const fs::path read_only = dir / "read-only";
  fs::create_directories(read_only);
  // An empty folder on a disk mounted read-only: nothing can be made in it.
  const std::vector<std::string> read_only_disk = {
      "-P", (read_only / ".corvanel-lock").string(), "-P", (read_only / "library").string(), "-e",
      "trace=openat,mkdir",  "-e", "inject=openat:error=EROFS", "-e", "inject=mkdir:error=EROFS"};
  struct Case {
    const char* name;
    fs::path root;
    std::vector<std::string> strace;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"under a file", under_a_file, {}, "creating " + (under_a_file / "library").string() + ": Not a directory\n"},
      {"empty and read-only", read_only, read_only_disk,
       "creating " + (read_only / "library").string() + ": Read-only file system\n"},
  };
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : commands()) {
      SCOPED_TRACE(std::string(c.name) + ", " + command.front());
      const ToolRun run = work(c.root, command, c.strace);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.answer);
    }
  }
  EXPECT_EQ(testing::entries_of(read_only), std::vector<fs::path>{});
}

}  // namespace
}  // namespace corvanel
