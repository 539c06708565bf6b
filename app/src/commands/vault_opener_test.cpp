/*
 * Checks the vault opener against real folders: settings parsing, folder creation and its errors,
 * following a move, and error rendering. The fixture gives its tests temporary user folders and a
 * configured vault root, so open_vault() without an argument lands in the temporary directory.
 * That holds only while no override_vault_root is in force, since the override is process-wide and
 * wins over the configuration. The move test runs a command on a second thread and reads
 * /proc/locks, so it needs Linux.
 */
#include "commands/vault_opener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "settings/config_file.h"
#include "testing/temp_dir.h"
#include "vault/vault_lock.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;

// The rows cover the default, the number's limits and the accepted shapes: 18446744073709551615 is
// the largest uint64_t and passes, one more fails. An array is read by position, so [4] gives 4,
// while [4, 5] has a value too many. A key in another letter case counts as unknown and leaves the
// default 5.
TEST(ReadSettings, Table) {
  struct Case {
    const char* text;
    bool valid;
    // Compared only when `valid` is true; the 0 in failing rows is a filler.
    uint64_t retention;
  };
  const Case cases[] = {
      {"{}", true, 5},
      {"{\"snapshot_retention\": 0}", true, 0},
      {"{\"snapshot_retention\": 3, \"other\": [1, {\"x\": null}], \"more\": \"y\"}", true, 3},
      {"{\"snapshot_retention\": 18446744073709551615}", true, 18446744073709551615ull},
      {" \t\r\n{\"snapshot_retention\": 7}\r\n\t ", true, 7},
      {"[]", true, 5},
      {"[4]", true, 4},
      {"[4, 5]", false, 0},
      {"{\"snapshot_retention\": -1}", false, 0},
      {"{\"snapshot_retention\": 2.0}", false, 0},
      {"{\"snapshot_retention\": 1e1}", false, 0},
      {"{\"snapshot_retention\": \"3\"}", false, 0},
      {"{\"snapshot_retention\": true}", false, 0},
      {"{\"snapshot_retention\": null}", false, 0},
      {"{\"snapshot_retention\": 18446744073709551616}", false, 0},
      {"{\"snapshot_retention\": 1, \"snapshot_retention\": 1}", false, 0},
      {"{\"snapshot_retention\": 3} x", false, 0},
      {"{\"snapshot_retention\": 3}{}", false, 0},
      {"{\"Snapshot_Retention\": 3}", true, 5},
      {"3", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto settings = read_settings(c.text);
    // error() is asked only when there is one: a row that should fail but parses also lands here.
    ASSERT_EQ(settings.ok(), c.valid) << (settings.ok() ? "" : settings.error().text());
    if (c.valid) {
      EXPECT_EQ(settings->snapshot_retention, c.retention);
    }
  }
}

// True while a holder waits for the flock on `file`: /proc/locks shows such a wait as a "->" line
// naming the file's inode.
bool someone_waits_for(const fs::path& file) {
  struct stat st;
  // Until the lock file exists nobody can wait for it, so the caller keeps polling.
  if (::stat(file.c_str(), &st) != 0) return false;
  // In /proc/locks the inode stands between a colon and a space; keeping both stops 123 from
  // matching 1234 or 5123.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

class OpenVaultTest : public ::testing::Test {
 protected:
  // Declared first because the two members below are initialised from it; it is destroyed last for
  // the same reason.
  TempDir temp;
  ScopedUserFolders user{temp.path()};
  fs::path root = temp / "vault";
  void SetUp() override { ASSERT_TRUE(set_vault_root(root).ok()); }
};

TEST_F(OpenVaultTest, CreatesTheFoldersAndReadsSettings) {
  write_file(root / "settings.json", "{\"snapshot_retention\": 2}");
  auto vault = open_vault();
  ASSERT_TRUE(vault.ok()) << vault.error().text();
  EXPECT_EQ(vault->root, root);
  EXPECT_EQ(vault->settings.snapshot_retention, 2u);
  for (const char* name : {"library", "backups", "exports"}) EXPECT_TRUE(fs::is_directory(root / name)) << name;
  // A second opening finds everything in place.
  EXPECT_TRUE(open_vault().ok());
}

// The opener drops a failed read or parse of settings.json and keeps the default, so a damaged
// file does not shut the user out of the vault.
TEST_F(OpenVaultTest, InvalidOrMissingSettingsGiveTheDefault) {
  for (const char* text : {"", "{\"snapshot_retention\": 1, \"snapshot_retention\": 1}", "{\"snapshot_retention\": -1}"}) {
    write_file(root / "settings.json", text);
    auto vault = open_vault();
    ASSERT_TRUE(vault.ok());
    EXPECT_EQ(vault->settings.snapshot_retention, 5u) << text;
  }
  fs::remove(root / "settings.json");
  fs::create_directories(root / "settings.json");  // a folder cannot be read as a file
  auto vault = open_vault();
  ASSERT_TRUE(vault.ok());
  EXPECT_EQ(vault->settings.snapshot_retention, 5u);
}

// Folders are made in the order library, backups, exports: blocking the first leaves the others
// unmade, blocking the last leaves the earlier ones in place.
TEST_F(OpenVaultTest, AFileInPlaceOfAFolderFails) {
  write_file(root / "library", "not a folder");
  auto vault = open_vault();
  ASSERT_FALSE(vault.ok());
  const std::string text = vault.error().text();
  const std::string prefix = "creating " + (root / "library").string() + ": ";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
  EXPECT_GT(text.size(), prefix.size());
  EXPECT_EQ(vault.error().chain().size(), 1u);  // already rendered as one text
  EXPECT_FALSE(fs::exists(root / "backups"));  // the first failure stops the opener

  fs::remove(root / "library");
  fs::create_directories(root / "backups");
  write_file(root / "exports", "");
  vault = open_vault();
  ASSERT_FALSE(vault.ok());
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(vault.error().text().rfind("creating " + (root / "exports").string() + ": ", 0), 0u);
  EXPECT_TRUE(fs::is_directory(root / "library"));  // folders made before the failure stay
}

// A changing command that waited for the vault while it was moved works on the vault's new place,
// never on the old copy that the move took apart.
TEST_F(OpenVaultTest, ForChangeFollowsAMoveThatEndedWhileItWaited) {
  const fs::path moved_to = temp / "moved";
  fs::create_directories(root / "library");
  fs::create_directories(moved_to / "library");
  std::optional<VaultLock> held = try_lock_vault(Vault{root, {}});
  ASSERT_TRUE(held.has_value());
  std::optional<Result<LockedVault>> opened;
  std::thread command([&] { opened.emplace(open_vault_for_change()); });
  // The opener has read config.json once it waits for the lock.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!someone_waits_for(vault_lock_path(root)) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(fs::exists(root / "exports"));  // nothing is made before the lock is held
  // EXPECT, not ASSERT, until the join: an early return would destroy a joinable std::thread and
  // end the process.
  EXPECT_TRUE(set_vault_root(moved_to).ok());
  // Released only after the new root is configured: the command compares roots again once it has
  // the lock, and with the old one still in force it would open the old vault.
  held.reset();
  command.join();
  ASSERT_TRUE(opened && opened->ok()) << opened->error().text();
  EXPECT_EQ((*opened)->vault.root, moved_to);
}

// Stands outside the fixture, whose SetUp configures a root; this case needs none configured.
TEST(OpenVault, FreshInstallationUsesTheDefaultRoot) {
  TempDir temp;
  ScopedUserFolders user(temp.path());
  auto vault = open_vault();
  ASSERT_TRUE(vault.ok()) << vault.error().text();
  EXPECT_EQ(vault->root, default_vault_root());
  EXPECT_TRUE(fs::is_directory(user.home() / "Corvanel" / "library"));
  EXPECT_FALSE(fs::exists(*config_path()));  // opening never writes config.json
}

TEST(ErrorText, JoinsTheChainAndPlainKeepsTheOutermost) {
  // Each context() wraps the error from outside, so the last one added comes first in the text.
  Error error = Error("inner").context("middle").context("outer");
  EXPECT_EQ(error_text(error), "outer: middle: inner");
  EXPECT_EQ(plain_error(error).text(), "outer");
  EXPECT_EQ(rendered_error(error).chain().size(), 1u);
  EXPECT_EQ(rendered_error(error).text(), "outer: middle: inner");
}

}  // namespace
}  // namespace corvanel
