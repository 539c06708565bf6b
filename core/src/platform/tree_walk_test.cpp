/*
 * Runs walk_tree over a small temporary tree and over a missing root, and checks the entries
 * handed to the callback and the returned status.
 */
#include "platform/tree_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

TEST(TreeWalk, VisitsInSortedDepthFirstOrderAndReportsLinksWithoutEnteringThem) {
  testing::TempDir dir;
  const auto root = dir / "w";
  for (const char* f : {"b.txt", "a/z", "a/b/c", "C", "level.dat"}) testing::write_file(root / f, f);
  // The link points at the folder a, so a walk that entered it would add entries such as link/z to
  // the list.
  std::filesystem::create_directory_symlink(root / "a", root / "link");
  ::mkfifo((root / "pipe").c_str(), 0644);
  std::vector<std::string> seen;
  ASSERT_TRUE(walk_tree(root, WalkErrors::Stop, [&](const WalkEntry& e) {
                const char* k = e.kind == EntryKind::Folder         ? "d"
                                : e.kind == EntryKind::RegularFile ? "f"
                                : e.kind == EntryKind::Link         ? "l"
                                                                    : "o";
                seen.push_back(std::string(k) + ":" + e.relative.string());
                return ok_status();
              }).ok());
  // The root comes first with an empty relative path. Siblings follow byte order, which puts C
  // before a because upper case is lower in ASCII.
  EXPECT_EQ(seen, (std::vector<std::string>{"d:", "f:C", "d:a", "d:a/b", "f:a/b/c", "f:a/z", "f:b.txt",
                                            "f:level.dat", "l:link", "o:pipe"}));
}

TEST(TreeWalk, MissingRootIsAnErrorOnlyWhenStopping) {
  testing::TempDir dir;
  auto st = walk_tree(dir / "none", WalkErrors::Stop, [](const WalkEntry&) { return ok_status(); });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "IO error for operation on " + (dir / "none").string() + ": No such file or directory");
  // With Skip, the same missing root gives a successful status instead of the error.
  EXPECT_TRUE(walk_tree(dir / "none", WalkErrors::Skip, [](const WalkEntry&) { return ok_status(); }).ok());
}

}  // namespace
}  // namespace corvanel
