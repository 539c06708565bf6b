/*
 * Builds small trees in temporary folders and checks both the verdict and the exact text of a
 * refusal. A table of cases covers what may lie inside a tree; two further tests cover the
 * starting folder itself, as a link and as a mount point, under both StartingFolder values. The
 * mount test skips itself where a bind mount cannot be made.
 */
#include "vault/plain_tree.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "testing/private_mounts.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

TEST(RefuseLinksAndSpecialFiles, NamesTheFirstOneFound) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> add;  // into the tree at the path given
    StartingFolder start;
    std::string refused;  // relative to the tree; empty: accepted
  };
  const std::vector<Case> cases = {
      {"plain tree", [](const fs::path&) {}, StartingFolder::MustBePlain, ""},
      {"link to a folder", [](const fs::path& t) { fs::create_directory_symlink("/tmp", t / "db"); },
       StartingFolder::MustBePlain, "db"},
      {"dangling link deep down", [](const fs::path& t) { fs::create_symlink("gone", t / "a" / "b" / "z"); },
       StartingFolder::MustBePlain, "a/b/z"},
      {"FIFO", [](const fs::path& t) { ASSERT_EQ(::mkfifo((t / "a" / "pipe").c_str(), 0644), 0); },
       StartingFolder::MustBePlain, "a/pipe"},
      {"first in walk order", [](const fs::path& t) {
         // Two links, so the order decides: `a` is walked down before its sibling `b` is reached,
         // and the deeper a/y is named rather than b.
         fs::create_symlink("x", t / "a" / "y");
         fs::create_symlink("x", t / "b");
       }, StartingFolder::MustBePlain, "a/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path tree = dir / "tree";
    testing::write_file(tree / "level.dat", "L");
    // Makes a/b exist before `add` runs, since create_symlink and mkfifo do not create missing
    // parent folders.
    testing::write_file(tree / "a" / "b" / "file", "x");
    c.add(tree);
    const Status st = refuse_links_mounts_and_special_files(tree, c.start);
    if (c.refused.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().text();
    } else {
      // Must stop here if the tree was accepted, as the next line reads an error that only a
      // refusal has.
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text(), (tree / c.refused).string() + " is a link or a special file, so nothing was changed");
    }
  }
}

TEST(RefuseLinksAndSpecialFiles, TheStartingFolderAsALink) {
  testing::TempDir dir;
  testing::write_file(dir / "real" / "level.dat", "L");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const Status plain = refuse_links_mounts_and_special_files(dir / "link", StartingFolder::MustBePlain);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().text(), (dir / "link").string() + " is a link or a special file, so nothing was changed");
  // The same link passes here because at depth 0 the walk refuses only a special file.
  EXPECT_TRUE(refuse_links_mounts_and_special_files(dir / "link", StartingFolder::MayBeLink).ok());
  EXPECT_TRUE(refuse_links_mounts_and_special_files(dir / "missing", StartingFolder::MustBePlain).ok());
}

// A starting folder that is another disk mounted in place could never be renamed aside or taken
// apart whole, so a plain one is refused; one a move copies may be.
TEST(RefuseLinksAndSpecialFiles, TheStartingFolderAsAMountPoint) {
  testing::TempDir dir;
  testing::write_file(dir / "kept" / "level.dat", "L");
  fs::create_directories(dir / "library" / "w1");
  // Declared after `dir`, so it is destroyed first, while the temporary folder still exists.
  testing::ScopedMountsUnder mounts{dir.path()};
  if (const std::string why = testing::bind_mount(dir / "kept", dir / "library" / "w1"); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  const Status plain = refuse_links_mounts_and_special_files(dir / "library" / "w1", StartingFolder::MustBePlain);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().text(), (dir / "library" / "w1").string() + " is a mount point, so nothing was changed");
  // With MayBeLink the mount point question is not asked, and the folder's own file system is the
  // one its subfolders are compared with.
  EXPECT_TRUE(refuse_links_mounts_and_special_files(dir / "library" / "w1", StartingFolder::MayBeLink).ok());
  EXPECT_TRUE(refuse_links_mounts_and_special_files(dir / "kept", StartingFolder::MustBePlain).ok());
}

}  // namespace
}  // namespace corvanel
