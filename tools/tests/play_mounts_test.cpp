// Play into a worlds folder that a player bind-mounted from another folder of the same disk, as the
// built tool runs it in mounts of the test's own: the copy is made where its last rename does not
// cross the mount, so each play lands, and a worlds folder mounted read-only answers the file
// system's own error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/game_fixtures.h"
#include "testing/private_mounts.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/fingerprint.h"
#include "vault/meta.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::ToolRun;

class PlayIntoAMountedWorldsFolder : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedMountsUnder mounts{dir.path()};
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = testing::launcher_worlds_dir(folders);
  fs::path kept = dir / "worlds-kept-elsewhere";  // on the same disk as the worlds folder's parent

  void SetUp() override {
    fs::create_directories(kept);
    testing::write_library_world(vault, "w1", {.level_name = "Isle", .random_seed = 4},
                                 testing::meta_json(std::nullopt, std::nullopt, {"Old"}, "file"));
  }
  ToolRun play() const { return testing::run_tool({"--vault", vault.string(), "work", "play", "w1"}); }
  // Nothing of the store's is left beside the worlds folder.
  void expect_nothing_beside() const {
    EXPECT_EQ(entries_of(worlds.parent_path()), std::vector<fs::path>{worlds});
  }
};

// Waits until the clock has left the second it reads now, so the next play is named apart.
void wait_for_the_next_second() {
  const std::time_t now = std::time(nullptr);
  while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(PlayIntoAMountedWorldsFolder, TwoPlaysIntoABindMountedOneBothLand) {
  if (const std::string why = testing::bind_mount(kept, worlds); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("play " + std::to_string(n));
    if (n > 1) wait_for_the_next_second();
    const ToolRun played = play();
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.out, "\"Isle\" is ready to play in Minecraft\n");
  }
  std::vector<fs::path> in_game = entries_of(worlds);
  std::sort(in_game.begin(), in_game.end());  // by their stamps
  ASSERT_EQ(in_game.size(), 2u);
  const std::string content = world_fingerprint(testing::world_dir(vault, "w1"));
  for (const fs::path& world : in_game) {
    EXPECT_TRUE(world.filename().string().starts_with("CN")) << world;
    EXPECT_EQ(world_fingerprint(world), content) << world;
  }
  const Meta meta = read_meta(vault, "w1");
  EXPECT_EQ(meta.past_folders, (std::vector<std::string>{"Old", in_game[0].filename().string(),
                                                         in_game[1].filename().string()}));
  EXPECT_EQ(meta.origin_folder, in_game[1].filename().string());
  expect_nothing_beside();
}

TEST_F(PlayIntoAMountedWorldsFolder, AReadOnlyOneAnswersThatItIsReadOnly) {
  if (const std::string why = testing::bind_mount_read_only(kept, worlds); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  const ToolRun played = play();
  EXPECT_EQ(played.status, 1) << played.out;
  static const std::regex stamp("CN[0-9]{8}-[0-9]{6}");
  EXPECT_EQ(std::regex_replace(played.err, stamp, "CN{stamp}"),
            "creating " + (worlds / "CN{stamp}").string() + ": Read-only file system\n");
  EXPECT_EQ(entries_of(worlds), std::vector<fs::path>{});
  const Meta meta = read_meta(vault, "w1");
  EXPECT_EQ(meta.origin_folder, std::nullopt);
  EXPECT_EQ(meta.past_folders, std::vector<std::string>{"Old"});
  EXPECT_EQ(meta.source, "file");
  expect_nothing_beside();
}

}  // namespace
}  // namespace corvanel
