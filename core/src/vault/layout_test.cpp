/*
 * Checks the naming and clean-up rules of the vault layout against real folders made under
 * temporary directories. Each test runs a table of cases: it lays out names on disk or passes bare
 * strings, calls the helper, and compares both the returned value and, where a folder is involved,
 * what is on disk afterwards. Table cases that touch the disk get a fresh vault, so no case sees
 * another's names.
 */
#include "vault/layout.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

TEST(VaultLayout, ClaimVaultIdTakesTheFirstFreeNameAndCreatesIt) {
  const std::string s = "20240102-030405";
  struct Case {
    const char* what;
    std::vector<std::string> folders, files;
    const char* id;
  } cases[] = {
      {"empty library", {}, {}, "w20240102-030405"},
      {"first taken", {"w20240102-030405"}, {}, "w20240102-030405-2"},
      {"two taken", {"w20240102-030405", "w20240102-030405-2"}, {}, "w20240102-030405-3"},
      {"a plain file counts", {"w20240102-030405"}, {"w20240102-030405-2"}, "w20240102-030405-3"},
      {"gap is reused", {"w20240102-030405", "w20240102-030405-3"}, {}, "w20240102-030405-2"},
      {"other stamps don't matter", {"w20240102-030404"}, {}, "w20240102-030405"},
  };
  for (const Case& c : cases) {
    testing::TempDir vault;
    std::filesystem::create_directories(library_dir(vault.path()));
    for (const auto& f : c.folders) std::filesystem::create_directories(library_dir(vault.path()) / f);
    // Written after the folders, into the same library, so a plain file takes an id just as a
    // folder does: with the stamp's first name a folder and "-2" a file, the claim has to move on
    // to "-3".
    for (const auto& f : c.files) testing::write_file(library_dir(vault.path()) / f, "x");
    auto id = claim_vault_id(vault.path(), s);
    ASSERT_TRUE(id.ok()) << c.what;
    EXPECT_EQ(*id, c.id) << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(library_dir(vault.path()) / *id)) << c.what;
  }
  testing::TempDir none;  // no library folder at all
  // Even the vault root is absent here, so the claim has to create the parents too. The next claim
  // relies on the folder this one leaves behind: it finds the plain name taken and gets "-2".
  auto first = claim_vault_id(none / "missing", s);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "w" + s);
  // A second claim of the same stamp never gets the id the first one holds.
  auto second = claim_vault_id(none / "missing", s);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "w" + s + "-2");
}

TEST(VaultLayout, NameRules) {
  for (const char* yes : {"a.mcworld", "/x/y/20240101-000000-deleted.mcworld", "b.c.mcworld"}) {
    EXPECT_TRUE(is_mcworld_file(yes)) << yes;
  }
  // A bare "mcworld" has no dot and so no extension, and "a.mcworld.bak" has the extension "bak";
  // searching for the text anywhere in the name would accept both.
  for (const char* no : {"a.MCWORLD", "a.mcworld.bak", "mcworld", "a.mcworl", "a.mcworldx", "a"}) {
    EXPECT_FALSE(is_mcworld_file(no)) << no;
  }
  struct Stem {
    const char* stem;
    bool deleted;
  } stems[] = {
      {"20240101-120000-deleted", true}, {"-deleted", true},           {"deleted", false},
      {"20240101-120000", false},        {"x-Deleted", false},          {"", false},
      {"20240101-120000-deleted-2", false},
  };
  for (const Stem& s : stems) EXPECT_EQ(is_deleted_backup_stem(s.stem), s.deleted) << s.stem;
}

TEST(VaultLayout, EmptyBackupFolderIsRemovedOnlyWhenNoArchiveIsLeft) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // under backups/k
    bool removed;
  } cases[] = {
      {"only name and seed left", {"name.txt", "seed.txt"}, true},
      {"nothing left", {}, true},
      {"another archive left", {"name.txt", "20240101-000000-deleted.mcworld"}, false},
      {"a folder named like an archive", {"old.mcworld/x"}, false},
      {"upper-case extension is no archive", {"A.MCWORLD"}, true},
  };
  for (const Case& c : cases) {
    testing::TempDir vault;
    const auto backups = backups_dir(vault.path());
    std::filesystem::create_directories(backups / "k");
    // For "old.mcworld/x" the entry directly under k is a folder called old.mcworld. It counts as
    // an archive by name alone, so k is kept.
    for (const auto& f : c.files) testing::write_file(backups / "k" / f, "x");
    EXPECT_EQ(remove_backup_folder_if_no_archives(backups, backups / "k"), c.removed) << c.what;
    EXPECT_EQ(std::filesystem::exists(backups / "k"), !c.removed) << c.what;
  }

  testing::TempDir vault;
  const auto backups = backups_dir(vault.path());
  std::filesystem::create_directories(backups);
  testing::write_file(backups / "stray.txt", "x");
  // The same folder spelled with a trailing separator or a "." component must still be recognised.
  // It holds only stray.txt and no archive, so if the comparison missed one spelling the whole
  // backups folder would be removed.
  for (const auto& same : {backups, backups / "", backups / "." / ""}) {
    EXPECT_FALSE(remove_backup_folder_if_no_archives(backups, same)) << same;
  }
  EXPECT_TRUE(std::filesystem::exists(backups / "stray.txt"));
  EXPECT_FALSE(remove_backup_folder_if_no_archives(backups, backups / "missing"));
}

}  // namespace
}  // namespace corvanel
