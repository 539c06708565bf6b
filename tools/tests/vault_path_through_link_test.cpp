// A vault whose folder is spelled with ".." after a link, as config.json or --vault may name it:
// R/l/../V with l a link to R/deep/sub is R/deep/V to the system, not R/V as the text reads. Every
// removal the commands make acts in the folder the system reaches, so saves that replace the world,
// retention and a deleted backup all go through, and a copy of the vault lying at R/V is never
// touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/fingerprint.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;

class VaultPathThroughLink : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path worlds = testing::launcher_worlds_dir(folders);
  fs::path root = dir / "R";
  fs::path spelled = root.string() + "/l/../V";  // as the player gave it
  fs::path reached = root / "deep" / "V";         // where the system finds it
  fs::path decoy = root / "V";                    // where the text alone would point

  void SetUp() override {
    fs::create_directories(root / "deep" / "sub");
    fs::create_directory_symlink("deep/sub", root / "l");
    // One backup kept, so every save after the second also removes an older backup.
    testing::write_file(reached / "settings.json", R"({"snapshot_retention": 1})");
    testing::write_world_folder(worlds / "G", {.level_name = "Isle"}, "chunk");
  }

  ToolRun work(bool by_config, std::vector<std::string> args) const {
    args.insert(args.begin(), "work");
    if (!by_config) args.insert(args.begin(), {"--vault", spelled.string()});
    return run_tool(args);
  }

  std::vector<fs::path> backups_in_reached_vault() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(reached / "backups", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".mcworld") out.push_back(it->path());
    }
    return out;
  }
};

TEST_F(VaultPathThroughLink, SavesAndABackupDeletedActInTheFolderTheSystemReaches) {
  for (const bool by_config : {false, true}) {
    SCOPED_TRACE(by_config ? "named by config.json" : "named by --vault");
    fs::remove_all(reached / "library");
    fs::remove_all(reached / "backups");
    fs::remove_all(decoy);
    if (by_config) {
      ASSERT_TRUE(set_vault_root(spelled).ok());
    }

    const ToolRun first = work(by_config, {"save_to_vault", "G"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::is_directory(reached / "library"));
    // A vault of the player's at R/V, the same as this one was after its first save.
    fs::copy(reached, decoy, fs::copy_options::recursive);
    const testing::TreeSnapshot decoy_before = testing::snapshot_tree(decoy);

    for (int round = 2; round <= 3; ++round) {
      SCOPED_TRACE("save " + std::to_string(round));
      testing::write_file(worlds / "G" / "db" / "000002.ldb", "played " + std::to_string(round));
      const ToolRun saved = work(by_config, {"save_to_vault", "G"});
      ASSERT_EQ(saved.status, 0) << saved.err;
      auto library = list_library_worlds(Vault{reached, {}});
      ASSERT_TRUE(library.ok() && library->size() == 1);
      EXPECT_EQ(world_fingerprint(library->front().world), world_fingerprint(worlds / "G"));
      EXPECT_EQ(testing::entries_of(library->front().world.parent_path()).size(), 2u) << "meta.json and world";
    }

    const std::vector<fs::path> backups = backups_in_reached_vault();
    ASSERT_EQ(backups.size(), 1u) << "retention keeps one";
    const fs::path backup = spelled / fs::relative(backups.front(), reached);
    const ToolRun deleted = work(by_config, {"delete_backup", backup.string()});
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_FALSE(fs::exists(backups.front()));
    EXPECT_EQ(testing::snapshot_tree(decoy), decoy_before);
  }
}

}  // namespace
}  // namespace corvanel
