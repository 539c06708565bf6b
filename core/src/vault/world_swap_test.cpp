#include "vault/world_swap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/test_overrides.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::write_world_folder;

struct SwapFixture {
  testing::TempDir dir;
  Vault vault{dir / "vault", {}};
  fs::path world = testing::write_library_world(vault.root, "w1", {.level_name = "Isle"}, R"({"origin":"local"})");
  fs::path folder = world.parent_path();
  std::string old_content = world_fingerprint(world);

  // A replacement stopped right after its swap, the record not yet rewritten.
  fs::path swapped_without_its_end(bool exchange) {
    EXPECT_TRUE(begin_replacement(folder).ok());
    write_world_folder(staged_world_dir(folder), {.level_name = "Isle"}, "played since");
    std::optional<ScopedSwapWithoutExchange> without;
    if (!exchange) without.emplace();
    auto replaced = swap_in_staged_world(folder);
    EXPECT_TRUE(replaced.ok());
    return replaced.ok() ? *replaced : fs::path();
  }

  std::vector<std::string> backup_contents() const {
    std::vector<std::string> out;
    for (const BackupFile& backup : list_backups(vault, "w1")) out.push_back(archive_fingerprint(backup.path));
    return out;
  }

  std::vector<std::string> names_in_folder() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// What a replacement stopped part-way leaves is told apart by its note, not by the names: the copy
// being made goes, its source being still there; the copy it replaced goes once a backup holds it,
// and one that no backup holds becomes a backup of its own first. Either way nothing is left to
// hold up the next replacement.
TEST(SwapLeftovers, TheCopyBeingMadeGoesAndTheCopyReplacedStaysInABackup) {
  struct Case {
    const char* what;
    std::function<void(SwapFixture&)> stop;
    bool old_backed_up_before;
    bool kept_as_a_backup;  // a backup holding the old content is there afterwards
  };
  const Case cases[] = {
      {"stopped while it copied",
       [](SwapFixture& f) {
         ASSERT_TRUE(begin_replacement(f.folder).ok());
         write_world_folder(staged_world_dir(f.folder), {.level_name = "Isle"}, "half");
       },
       false, false},
      {"stopped before its note named the copy",
       [](SwapFixture& f) { fs::create_directory(staged_world_dir(f.folder)); }, false, false},
      {"stopped right after the exchange, no backup left",
       [](SwapFixture& f) { EXPECT_EQ(f.swapped_without_its_end(true), staged_world_dir(f.folder)); }, false, true},
      {"stopped right after the exchange, backed up before",
       [](SwapFixture& f) { f.swapped_without_its_end(true); }, true, true},
      {"stopped after the two renames, no backup left",
       [](SwapFixture& f) { EXPECT_EQ(f.swapped_without_its_end(false).filename(), "world.old"); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwapFixture f;
    if (c.old_backed_up_before) {
      ASSERT_TRUE(write_snapshot(f.vault.root, "w1", f.world, "20260101-100000").ok());
    }
    c.stop(f);
    EXPECT_TRUE(settle_swap_leftovers(f.vault, f.folder));
    EXPECT_EQ(f.names_in_folder(), (std::vector<std::string>{"meta.json", "world"}));
    const std::vector<std::string> backups = f.backup_contents();
    EXPECT_EQ(std::count(backups.begin(), backups.end(), f.old_content), c.kept_as_a_backup ? 1 : 0);
    EXPECT_EQ(backups.size(), c.old_backed_up_before ? 1u : c.kept_as_a_backup ? 1u : 0u);
    // Settled once, nothing is looked at again.
    EXPECT_TRUE(settle_swap_leftovers(f.vault, f.folder));
    EXPECT_EQ(f.backup_contents().size(), backups.size());
  }
}

TEST(SwapLeftovers, NothingIsSettledBesideAWorldThatLostItsLevelDat) {
  SwapFixture f;
  f.swapped_without_its_end(false);
  fs::remove(f.world / "level.dat");
  EXPECT_FALSE(settle_swap_leftovers(f.vault, f.folder));
  EXPECT_TRUE(fs::exists(f.folder / "world.old" / "level.dat"));
  EXPECT_EQ(f.backup_contents(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvanel
