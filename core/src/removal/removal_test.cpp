#include "removal/removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_folder.h"
#include "removal/test_overrides.h"
#include "testing/private_mounts.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// A tree to remove beside a folder of the player's that links inside it point at.
struct LinkFixture {
  testing::TempDir dir;
  fs::path home = dir / "home";
  fs::path tree = dir / "store" / "tree";
  LinkFixture() {
    write_file(home / "notes.txt", "mine");
    write_file(home / ".notes.txt.1-0.tmp", "mine too");
    write_file(tree / "db" / "000001.ldb", "chunk");
    fs::create_directory_symlink(home, tree / "db" / "home");
    fs::create_symlink(home / "notes.txt", tree / "notes");
  }
};

TEST(Removal, EveryVerbRemovesALinkAsALinkAndNeverWhatItNames) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> remove;
  };
  const Case verbs[] = {
      {"verified", [](const fs::path& p) { ASSERT_TRUE(discard_verified(p).ok()); }},
      {"temporary", [](const fs::path& p) { remove_store_temporary(p); }},
      {"asked", [](const fs::path& p) { ASSERT_TRUE(remove_asked(p).ok()); }},
      {"proved", [](const fs::path& p) { ASSERT_TRUE(remove_when_proved(p, p, [] { return true; }, {}).ok()); }},
  };
  for (const Case& verb : verbs) {
    SCOPED_TRACE(verb.what);
    {
      LinkFixture f;
      const auto home = testing::snapshot_tree(f.home);
      verb.remove(f.tree);
      EXPECT_FALSE(fs::exists(f.tree));
      EXPECT_EQ(testing::snapshot_tree(f.home), home);
    }
    if (std::string(verb.what) == "proved") continue;  // a link is no content to prove
    LinkFixture f;
    const auto home = testing::snapshot_tree(f.home);
    fs::remove_all(f.tree);
    fs::create_directory_symlink(f.home, f.tree);
    verb.remove(f.tree);
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.tree)));
    EXPECT_EQ(testing::snapshot_tree(f.home), home);
  }
}

TEST(Removal, AProofIsNeverAskedOfALinkOrAFolderWithAMountInside) {
  LinkFixture f;
  fs::create_directory_symlink(f.home, f.dir / "store" / "link");
  bool asked = false;
  auto removed = remove_when_proved(f.dir / "store" / "link", f.dir / "store" / "link", [&] { return asked = true; }, {});
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(*removed);
  EXPECT_FALSE(asked);

  fs::create_directories(f.tree / "resource_packs" / "shared");
  if (const std::string why = testing::bind_mount(f.home, f.tree / "resource_packs" / "shared"); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  const auto home = testing::snapshot_tree(f.home);
  removed = remove_when_proved(f.tree, f.tree, [&] { return asked = true; }, {});
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(*removed);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(fs::exists(f.tree / "db" / "000001.ldb"));
  EXPECT_EQ(testing::snapshot_tree(f.home), home);
}

// What a command removes on its own word stops at a mount inside the tree and fails naming it: the
// mounted folder's files stay, whichever verb it was.
TEST(Removal, NoRemovalLeavesTheFileSystemOfWhatItRemoves) {
  for (const bool verified : {true, false}) {
    SCOPED_TRACE(verified ? "verified" : "temporary");
    LinkFixture f;
    const fs::path shared = f.tree / "resource_packs" / "shared";
    fs::create_directories(shared);
    if (const std::string why = testing::bind_mount(f.home, shared); !why.empty()) {
      GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
    }
    const auto home = testing::snapshot_tree(f.home);
    if (verified) {
      const Status gone = discard_verified(f.tree);
      ASSERT_FALSE(gone.ok());
      EXPECT_NE(gone.error().text().find("shared is another file system mounted there"), std::string::npos)
          << gone.error().text();
    } else {
      remove_store_temporary(f.tree);
    }
    EXPECT_EQ(testing::snapshot_tree(f.home), home);
  }
}

TEST(Removal, AnEmptiedFolderGoesWithTheStoresOwnFilesAndOnlyThen) {
  testing::TempDir dir;
  write_file(dir / "a" / "name.txt", "Isle");
  write_file(dir / "a" / ".seed.txt.99999999-0.tmp", "written by a run long gone");
  write_file(dir / "b" / "name.txt", "Isle");
  write_file(dir / "b" / "notes.txt", "the player's");
  fs::create_directory_symlink(dir / "b", dir / "c");
  EXPECT_TRUE(remove_emptied_folder(dir / "a", {"name.txt", "seed.txt"}));
  EXPECT_FALSE(remove_emptied_folder(dir / "b", {"name.txt", "seed.txt"}));
  EXPECT_FALSE(remove_emptied_folder(dir / "c", {"name.txt", "notes.txt"}));
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_TRUE(fs::exists(dir / "b" / "notes.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "c"));
}

// A vault folder moved to another disk by hand leaves a link in its place: once the folder it named
// has gone, the link goes. One that names something (pointed elsewhere meanwhile), and anything
// that is no link, stays.
TEST(Removal, ALinkGoesOnlyOnceItNamesNothing) {
  testing::TempDir dir;
  fs::create_directory_symlink(dir / "disk2" / "gone", dir / "dangling");
  fs::create_directories(dir / "disk2" / "elsewhere");
  fs::create_directory_symlink(dir / "disk2" / "elsewhere", dir / "repointed");
  write_file(dir / "file", "the player's");
  for (const char* name : {"dangling", "repointed", "file", "missing"}) {
    EXPECT_TRUE(remove_link_to_removed_folder(dir / name).ok()) << name;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dangling")));
  EXPECT_TRUE(fs::is_symlink(dir / "repointed"));
  EXPECT_TRUE(fs::exists(dir / "disk2" / "elsewhere"));
  EXPECT_TRUE(fs::exists(dir / "file"));
}

// A folder that is itself another file system mounted in place (or a link kept as the player's) is
// never renamed aside nor proved: it stays whole, and the failure says why in the removal's words.
TEST(Removal, AMountPointOrAKeptLinkIsLeftWithItsReason) {
  LinkFixture f;
  const fs::path link = f.dir / "store" / "link";
  fs::create_directory_symlink(f.home, link);
  const Status linked = discard_verified_unless_link(link);
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().text(),
            "removing " + link.string() + ": " + link.string() + " is a link, so what it names was left as it is");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(discard_verified_unless_link(f.tree / "notes").ok());  // a link to a file, too
  EXPECT_TRUE(fs::is_symlink(f.tree / "notes"));

  const fs::path mounted = f.dir / "store" / "mounted";
  fs::create_directories(mounted);
  if (const std::string why = testing::bind_mount(f.home, mounted); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  const auto home = testing::snapshot_tree(f.home);
  bool asked = false;
  auto proved = remove_when_proved(mounted, mounted, [&] { return asked = true; }, {});
  ASSERT_TRUE(proved.ok());
  EXPECT_FALSE(*proved);
  EXPECT_FALSE(asked);
  const Status gone = discard_verified(mounted);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().text(), "removing " + mounted.string() + ": " + mounted.string() +
                                     " is another file system mounted there, so it was left as it is");
  EXPECT_EQ(testing::snapshot_tree(mounted), home);
}

TEST(RemovalGate, TrashIsTakenOnlyOnceItsRunHasEnded) {
  testing::TempDir dir;
  auto held = RunFolder::create(dir / run_folder_name(RunFolderKind::Trash));
  ASSERT_TRUE(held.ok());
  write_file(held->path() / "tree" / "file", "x");
  const fs::path ended = dir / run_folder_name(RunFolderKind::Trash);
  ASSERT_TRUE(RunFolder::create(ended).ok());  // its run has ended: the lock file stays, unheld
  write_file(ended / "tree" / "file", "y");
  const fs::path unlocked = dir / run_folder_name(RunFolderKind::Trash);
  fs::create_directories(unlocked);  // a run stopped before it made its lock file
  const fs::path players = dir / ".corvanel-trash.mine";
  fs::create_directories(players);
  const fs::path copied = dir / ".corvanel-trash.1-0";  // named so, but no run of the store's made it
  write_file(copied / "tree" / "file", "z");

  tidy_trash(dir.path());
  EXPECT_TRUE(fs::exists(held->path() / "tree" / "file"));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_FALSE(fs::exists(unlocked));
  EXPECT_TRUE(fs::exists(players));
  EXPECT_EQ(testing::read_file(copied / "tree" / "file"), "z");
  EXPECT_FALSE(fs::exists(copied / kRunLockFile));
  // Once the run lets go, its trash goes too.
  { RunFolder released = std::move(held).value(); }
  tidy_trash(dir.path());
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{copied, players}));
}

// A removal that stops partway through its trash (here at a mount inside the tree; a kill alike)
// leaves the trash's lock file to the last, so a later tidy-up still knows the folder for the
// store's and takes the rest once it can.
TEST(RemovalGate, TrashTakenApartInPartIsStillTheStores) {
  LinkFixture f;
  const fs::path shared = f.tree / "resource_packs" / "shared";
  fs::create_directories(shared);
  if (const std::string why = testing::bind_mount(f.home, shared); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  const fs::path store = f.dir / "store";
  ASSERT_FALSE(discard_verified(f.tree).ok());
  std::vector<fs::path> trash;
  for (const auto& entry : fs::directory_iterator(store)) trash.push_back(entry.path());
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(trash.front() / kRunLockFile));

  testing::detach_mounts_under(store);
  tidy_trash(store);
  EXPECT_TRUE(fs::is_empty(store));
  EXPECT_EQ(testing::read_file(f.home / "notes.txt"), "mine");
}

// Neither a folder without the store's lock file nor one holding a level.dat at its top is a run
// folder, and claiming one writes nothing into it.
TEST(RunFolder, OnlyAFolderWithTheStoresLockFileAndNoWorldAtItsTopIsClaimed) {
  testing::TempDir dir;
  const fs::path bare = dir / ".corvanel-removing.1-0";
  write_file(bare / "G" / "level.dat", "a world one level down");
  const fs::path world = dir / ".corvanel-play.1-1";
  write_file(world / "level.dat", "a world");
  write_file(world / kRunLockFile, "");
  const fs::path linked = dir / ".corvanel-trash.1-2";
  write_file(dir / "elsewhere", "");
  fs::create_directories(linked);
  fs::create_symlink(dir / "elsewhere", linked / kRunLockFile);
  const fs::path empty = dir / ".corvanel-trash.1-3";
  fs::create_directories(empty);
  for (const fs::path& folder : {bare, world, linked, empty}) {
    SCOPED_TRACE(folder.filename().string());
    EXPECT_FALSE(RunFolder::claim_abandoned(folder));
  }
  EXPECT_FALSE(fs::exists(bare / kRunLockFile));
  EXPECT_TRUE(fs::is_empty(empty));
}

TEST(RunFolder, ALiveRunKeepsItsFolderAndItsLockFollowsARename) {
  testing::TempDir dir;
  auto folder = RunFolder::create(dir / run_folder_name(RunFolderKind::Removal));
  ASSERT_TRUE(folder.ok());
  EXPECT_FALSE(RunFolder::claim_abandoned(folder->path()));
  const fs::path renamed = dir / run_folder_name(RunFolderKind::Trash);
  ASSERT_TRUE(folder->rename_to(renamed).ok());
  EXPECT_FALSE(RunFolder::claim_abandoned(renamed));
  { RunFolder released = std::move(folder).value(); }
  EXPECT_TRUE(RunFolder::claim_abandoned(renamed));
  EXPECT_FALSE(RunFolder::claim_abandoned(dir / "missing"));
}

TEST(RunFolder, NamesAreFixedInLengthAndKnownByKind) {
  const std::string name = run_folder_name(RunFolderKind::Play);
  EXPECT_EQ(run_folder_kind(name), RunFolderKind::Play);
  EXPECT_EQ(run_folder_kind(run_folder_name(RunFolderKind::Removal)), RunFolderKind::Removal);
  EXPECT_FALSE(run_folder_kind(".corvanel-play.12-3.My World"));
  EXPECT_FALSE(run_folder_kind(".corvanel-trash."));
  EXPECT_FALSE(run_folder_kind("My World"));
}

}  // namespace
}  // namespace corvanel
