#include "vault/verified_copy.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/folder_tree.h"
#include "platform/test_overrides.h"
#include "platform/tree_open.h"
#include "testing/temp_dir.h"
#include "util/test_overrides.h"
#include "testing/zip_fixture.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// A small world tree: nested folders, an empty folder, an empty file, a larger file.
void make_world(const fs::path& w) {
  testing::write_file(w / "level.dat", "abc");
  testing::write_file(w / "levelname.txt", "My World");
  testing::write_file(w / "db" / "000005.ldb", std::string(200 * 1024 + 17, 'q'));
  testing::write_file(w / "db" / "CURRENT", "");
  testing::write_file(w / "db" / "lost" / "deep" / "x", "x");
  fs::create_directories(w / "empty");
}

std::vector<std::string> tree_listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string kind = e.is_symlink() ? "l" : e.is_directory() ? "d" : e.is_regular_file() ? "f" : "o";
    out.push_back(kind + ":" + fs::relative(e.path(), root).string() +
                  (kind == "f" ? ":" + testing::read_file(e.path()) : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VerifiedCopy, CopiesEveryRegularFileAndFolderAndSkipsTheRest) {
  testing::TempDir dir;
  const auto src = dir / "src";
  make_world(src);
  testing::write_file(dir / "outside" / "secret", "s");
  fs::create_directory_symlink(dir / "outside", src / "link-to-folder");
  fs::create_symlink(src / "level.dat", src / "link-to-file");
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0644), 0);  // reading it would block for ever
  ::chmod((src / "levelname.txt").c_str(), 0640);
  ::chmod((src / "db" / "CURRENT").c_str(), 0400);

  auto copied = copy_verified(src, dir / "dst" / "new");
  ASSERT_TRUE(copied.ok()) << copied.error().text();
  EXPECT_EQ(*copied, (FileCounts{5, 3 + 8 + 200 * 1024 + 17 + 0 + 1}));
  EXPECT_EQ(*copied, count_files_and_bytes(dir / "dst" / "new"));

  auto expected = tree_listing(src);
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](const std::string& s) { return s[0] == 'l' || s[0] == 'o'; }),
                 expected.end());
  EXPECT_EQ(tree_listing(dir / "dst" / "new"), expected);

  struct stat st;
  ASSERT_EQ(::stat((dir / "dst" / "new" / "levelname.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((dir / "dst" / "new" / "db" / "CURRENT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // owner may always read and replace the copy
}

TEST(VerifiedCopy, CopiesAcrossFileSystems) {
  // The kernel's in-file-system copy refuses a target on another file system; the copy then
  // falls back to its other paths. /dev/shm is a memory file system beside the test's /tmp.
  struct stat shm, tmp;
  testing::TempDir dir;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  char pattern[] = "/dev/shm/corvanel-test-XXXXXX";
  if (!::mkdtemp(pattern)) GTEST_SKIP() << "cannot write to /dev/shm";
  const fs::path src = pattern;
  const std::string content = testing::mixed_content(300 * 1024 + 3, 1);
  testing::write_file(src / "level.dat", content);
  testing::write_file(src / "db" / "empty", "");
  auto copied = copy_verified(src, dir / "dst");
  std::error_code ec;
  fs::remove_all(src, ec);
  ASSERT_TRUE(copied.ok()) << copied.error().text();
  EXPECT_EQ(*copied, (FileCounts{2, content.size()}));
  EXPECT_EQ(testing::read_file(dir / "dst" / "level.dat"), content);
}

// A copy waits only for its own files and folders to reach the disk, never for everything else
// the file system has to write (on a busy disk that took seconds for a world of a few MB).
TEST(VerifiedCopy, FlushesItsOwnFilesAndFoldersNotTheWholeFileSystem) {
  testing::TempDir tmp;
  make_world(tmp.path() / "src");
  const fs::path dest = tmp.path() / "out" / "copy";
  ScopedFlushLog log;
  ASSERT_TRUE(copy_verified(tmp.path() / "src", dest).ok());
  std::vector<std::string> files, folders;
  for (const FlushRecord& r : log.records()) {
    EXPECT_NE(r.kind, FlushRecord::Kind::FileSystem) << r.path;
    const std::string relative = r.path.lexically_relative(tmp.path()).string();
    (r.kind == FlushRecord::Kind::File ? files : folders).push_back(relative);
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(files, (std::vector<std::string>{"out/copy/db/000005.ldb", "out/copy/db/CURRENT", "out/copy/db/lost/deep/x",
                                             "out/copy/level.dat", "out/copy/levelname.txt"}));
  // "." holds the new folder "out", which holds the new "copy".
  EXPECT_EQ(folders, (std::vector<std::string>{".", "out", "out/copy", "out/copy/db", "out/copy/db/lost",
                                               "out/copy/db/lost/deep", "out/copy/empty"}));
}

TEST(VerifiedCopy, RefusesADestinationInsideTheSourceBeforeCreatingAnything) {
  testing::TempDir dir;
  const auto src = dir / "w";
  make_world(src);
  fs::create_directory_symlink(src / "db", dir / "into-db");
  struct Case {
    const char* what;
    fs::path dst;
    fs::path shown;
  } cases[] = {
      {"the source itself", src, src},
      {"the source with a trailing slash", src / "", src / ""},
      {"a new folder inside", src / "db" / "copy", src / "db" / "copy"},
      {"through .. back into it", src / "empty" / ".." / "again", src / "empty" / ".." / "again"},
      {"through a link into it", dir / "into-db" / "copy", dir / "into-db" / "copy"},
  };
  const auto before = tree_listing(src);
  for (const Case& c : cases) {
    auto r = copy_verified(src, c.dst);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().text(), "cannot copy " + src.string() + " into a folder inside itself (" + c.shown.string() + ")")
        << c.what;
  }
  EXPECT_EQ(tree_listing(src), before);

  // A sibling whose name only starts like the source is another folder.
  auto sibling = copy_verified(src, dir / "w2");
  ASSERT_TRUE(sibling.ok()) << sibling.error().text();
}

TEST(VerifiedCopy, FailuresNameTheStepThatFailed) {
  testing::TempDir dir;
  make_world(dir / "src");

  // The destination already holds one more file: the count tells.
  testing::write_file(dir / "full" / "old.txt", "12345");
  auto extra = copy_verified(dir / "src", dir / "full");
  ASSERT_FALSE(extra.ok());
  const std::string wrote = std::to_string(3 + 8 + 200 * 1024 + 17 + 1);
  EXPECT_EQ(extra.error().text(), "copy verification failed: wrote 5 files/" + wrote +
                                      " bytes, destination has 6 files/" +
                                      std::to_string(3 + 8 + 200 * 1024 + 17 + 1 + 5) + " bytes");

  // A source file that cannot be read (a seam: the suite runs as root, who reads mode 000 files).
  {
    ScopedUnreadableFile unreadable(dir / "src" / "db" / "CURRENT");
    auto r = copy_verified(dir / "src", dir / "dst1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "copying " + (dir / "src" / "db" / "CURRENT").string() + ": Permission denied");
  }

  // A missing source: the walk's own error, unwrapped.
  auto missing = copy_verified(dir / "none", dir / "dst2");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "IO error for operation on " + (dir / "none").string() + ": No such file or directory");

  // A destination folder that cannot be created names it.
  testing::write_file(dir / "plain", "x");
  auto blocked = copy_verified(dir / "src", dir / "plain" / "dst");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().text(), "creating " + (dir / "plain" / "dst").string() + ": Not a directory");
}

TEST(VerifiedCopy, ManyFilesAreCopiedOnceEachAndTheFirstFailureInWalkOrderIsReported) {
  testing::TempDir dir;
  const auto src = dir / "src";
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.ldb", i);
    testing::write_file(src / (i < 150 ? "a" : "b") / name, std::string(static_cast<size_t>(i) * 37, 'x'));
  }
  std::vector<uint64_t> progress;
  auto copied = copy_verified(src, dir / "all", [&](uint64_t files) { progress.push_back(files); });
  ASSERT_TRUE(copied.ok()) << copied.error().text();
  EXPECT_EQ(copied->files, 300u);
  ASSERT_EQ(progress.size(), 300u);
  for (size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], i + 1);
  EXPECT_EQ(tree_listing(dir / "all"), tree_listing(src));

  {
    // Whichever copy fails first in time, the one earlier in walk order is reported.
    ScopedUnreadableFile late(src / "b" / "290.ldb");
    ScopedUnreadableFile early(src / "a" / "020.ldb");
    auto r = copy_verified(src, dir / "two-bad");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "copying " + (src / "a" / "020.ldb").string() + ": Permission denied");
  }
  {
    // A copy that failed before a folder the walk cannot list is still the one reported.
    ScopedUnreadableFile bad(src / "a" / "140.ldb");
    ScopedUnlistableFolder unlistable(src / "b");
    auto r = copy_verified(src, dir / "bad-then-unlistable");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "copying " + (src / "a" / "140.ldb").string() + ": Permission denied");
  }
  {
    ScopedUnlistableFolder unlistable(src / "b");
    auto r = copy_verified(src, dir / "unlistable");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "IO error for operation on " + (src / "b").string() + ": Permission denied");
  }
}

TEST(VerifiedCopy, CountsAndEmptiness) {
  testing::TempDir dir;
  make_world(dir / "w");
  ASSERT_EQ(::mkfifo((dir / "w" / "pipe").c_str(), 0644), 0);
  fs::create_symlink(dir / "w" / "level.dat", dir / "w" / "link");
  const FileCounts w{5, 3 + 8 + 200 * 1024 + 17 + 1};
  EXPECT_EQ(count_files_and_bytes(dir / "w"), w);
  EXPECT_EQ(folder_size(dir / "w"), w.bytes);
  EXPECT_EQ(count_files_and_bytes(dir / "missing"), FileCounts{});
  EXPECT_EQ(folder_size(dir / "w" / "empty"), 0u);

  testing::write_file(dir / "file", "x");
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "holds-dot" / ".hidden");
  fs::create_directory_symlink(dir / "empty", dir / "link-to-empty");
  struct Case {
    fs::path path;
    bool empty_or_missing;
  } cases[] = {
      {dir / "missing", true},        {dir / "missing" / "deeper", true}, {dir / "empty", true},
      {dir / "link-to-empty", true},  {dir / "file", false},              {dir / "holds-dot", false},
      {dir / "w", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_empty_or_missing_dir(c.path), c.empty_or_missing) << c.path;
}

}  // namespace
}  // namespace corvanel
