/*
 * Runs the flushes on real files in a temporary folder. ScopedFlushLog shows which paths were
 * flushed and in what order, which the file system itself would not reveal; the error texts are
 * compared in full, down to the system's wording of the errno.
 */
#include "util/durability.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "util/test_overrides.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

std::string could_not_write(const fs::path& path, const char* cause) {
  return "could not write " + path.string() + " to disk: " + cause;
}

TEST(Durability, EveryFlushReportsItsFailureNamingThePath) {
  testing::TempDir dir;
  testing::write_file(dir / "data", "bytes");
  EXPECT_TRUE(flush_file(dir / "data").ok());
  EXPECT_TRUE(flush_file(dir.path()).ok());  // a folder opens read-only too
  EXPECT_TRUE(flush_folder(dir.path()).ok());
  EXPECT_TRUE(flush_folder({}).ok());  // the current folder
  EXPECT_TRUE(flush_file_system(dir.path()).ok());

  EXPECT_EQ(flush_file(dir / "missing").error().text(), could_not_write(dir / "missing", "No such file or directory"));
  EXPECT_EQ(flush_folder(dir / "missing").error().text(),
            could_not_write(dir / "missing", "No such file or directory"));
  EXPECT_EQ(flush_folder(dir / "data").error().text(), could_not_write(dir / "data", "Not a directory"));
  // -1 is never an open descriptor, so fsync fails with EBADF; the path serves the error text and
  // the log.
  EXPECT_EQ(flush_open_file(-1, dir / "named").error().text(), could_not_write(dir / "named", "Bad file descriptor"));
  EXPECT_EQ(flush_open_file(-1, dir / "named").error().os_error(), EBADF);
  EXPECT_FALSE(fs::exists(dir / "missing"));  // nothing is made
}

TEST(Durability, FlushingFilesTriesEveryOneAndReportsTheFirstFailureInListOrder) {
  testing::TempDir dir;
  // Twelve files are more than the four flushing threads, so a thread has to take several. Files 5
  // and 9 are missing: 5 must be reported even when 9 fails first.
  std::vector<fs::path> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(dir / ("f" + std::to_string(i)));
    if (i != 5 && i != 9) testing::write_file(files.back(), "x");
  }
  ScopedFlushLog log;
  const Status flushed = flush_files(files);
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error().text(), could_not_write(files[5], "No such file or directory"));
  // One record per file, the missing ones included, shows that no failure ended the work early.
  EXPECT_EQ(log.records().size(), files.size());
  EXPECT_TRUE(flush_files({}).ok());
}

TEST(Durability, NewFoldersAreFlushedIntoTheFolderThatHoldsEach) {
  testing::TempDir dir;
  {
    ScopedFlushLog log;
    // The trailing "" ends the path with a separator, which must not count as a further folder.
    ASSERT_TRUE(create_folders_durably(dir / "a" / "b" / "c" / "").ok());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    // The temporary folder exists already, so it is flushed for the entry of a, then a for b and b
    // for c; c itself gains no entry.
    const std::vector<FlushRecord> expected{{FlushRecord::Kind::Folder, dir.path()},
                                            {FlushRecord::Kind::Folder, dir / "a"},
                                            {FlushRecord::Kind::Folder, dir / "a" / "b"}};
    EXPECT_EQ(log.records(), expected);
  }
  {
    ScopedFlushLog log;
    ASSERT_TRUE(create_folders_durably(dir / "a" / "b").ok());
    EXPECT_TRUE(log.records().empty());  // nothing new, nothing to flush
  }
  testing::write_file(dir / "file", "x");
  EXPECT_EQ(create_folders_durably(dir / "file" / "sub").error().text(),
            "creating " + (dir / "file" / "sub").string() + ": Not a directory");
  EXPECT_EQ(create_folders_durably(dir / "file").error().text(),
            "creating " + (dir / "file").string() + ": File exists");
}

}  // namespace
}  // namespace corvanel
