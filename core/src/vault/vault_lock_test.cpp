/*
 * Tries the vault lock on real folders within one process: who is kept out, when the lock passes
 * on, and which thread and which spelling of the root count as holding it. Each test makes its own
 * folder, so no lock carries over from one to the next.
 */
#include "vault/vault_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

TEST(VaultLock, OneHolderAtATimeEvenWithinOneProcess) {
  testing::TempDir dir;
  const Vault vault{dir.path(), {}};
  auto first = lock_vault(vault);
  ASSERT_TRUE(first.ok()) << first.error().text();
  // Each attempt opens the lock file anew, so its flock conflicts even on the same thread;
  // lock_vault here would wait forever.
  EXPECT_FALSE(try_lock_vault(vault).has_value());

  // Moving the lock keeps it held; only the last owner's end releases it.
  VaultLock moved = std::move(*first);
  // The moved-from lock is still alive but its descriptor is now -1, so its own end releases
  // nothing.
  EXPECT_FALSE(try_lock_vault(vault).has_value());
  { VaultLock gone = std::move(moved); }
  auto again = try_lock_vault(vault);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(try_lock_vault(vault).has_value());
}

TEST(VaultLock, ASecondHolderWaitsForTheFirst) {
  testing::TempDir dir;
  const Vault vault{dir.path(), {}};
  std::optional<VaultLock> held = try_lock_vault(vault);
  ASSERT_TRUE(held.has_value());
  std::atomic<bool> second_has_it{false};
  std::thread second([&] {
    auto lock = lock_vault(vault);
    ASSERT_TRUE(lock.ok()) << lock.error().text();
    second_has_it = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(second_has_it);
  // Must come before the join: the second thread ends only once it has the lock.
  held.reset();
  second.join();
  EXPECT_TRUE(second_has_it);
}

TEST(VaultLock, KnowsWhichThreadHoldsIt) {
  testing::TempDir dir;
  const Vault vault{dir.path(), {}};
  EXPECT_FALSE(vault_lock_held_here(vault));
  {
    auto lock = lock_vault(vault);
    ASSERT_TRUE(lock.ok());
    EXPECT_TRUE(vault_lock_held_here(vault));
    EXPECT_TRUE(vault_lock_held_here(Vault{dir.path() / ".", {}}));
    // Starts true, so the false checked below can only have come from the other thread.
    bool elsewhere = true;
    std::thread([&] { elsewhere = vault_lock_held_here(vault); }).join();
    EXPECT_FALSE(elsewhere);
  }
  EXPECT_FALSE(vault_lock_held_here(vault));
}

// R/l/../V, with l a link to R/deep/sub, is R/deep/V: holding its lock holds nothing of R/V.
TEST(VaultLock, APathWithDotDotAfterALinkIsHeldOnlyAsItIsSpelled) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "deep" / "sub");
  std::filesystem::create_directories(dir / "deep" / "V");
  std::filesystem::create_directories(dir / "V");
  // The relative target is resolved from the link's own folder, so l leads to deep/sub and l/.. to
  // deep.
  std::filesystem::create_directory_symlink("deep/sub", dir / "l");
  const Vault spelled{dir.path().string() + "/l/../V", {}};
  auto lock = lock_vault(spelled);
  ASSERT_TRUE(lock.ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "deep" / "V" / kVaultLockFile));
  EXPECT_TRUE(vault_lock_held_here(spelled));
  // The trailing slash adds an empty last part, which the comparison of roots drops.
  EXPECT_TRUE(vault_lock_held_here(Vault{dir.path().string() + "/l/../V/", {}}));
  EXPECT_FALSE(vault_lock_held_here(Vault{dir / "V", {}}));
}

TEST(VaultLock, AVaultWithoutRootCannotBeLocked) {
  testing::TempDir dir;
  // Opening the lock file can create the file but not its folder, so a missing root fails with
  // ENOENT.
  const Vault vault{dir / "missing", {}};
  auto lock = lock_vault(vault);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().text(),
            "locking the vault " + (dir / "missing").string() + ": No such file or directory");
  // The same failure comes back here as none, just as if another holder had the lock.
  EXPECT_FALSE(try_lock_vault(vault).has_value());
}

}  // namespace
}  // namespace corvanel
