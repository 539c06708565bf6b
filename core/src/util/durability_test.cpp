#include "util/durability.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

TEST(Durability, FlushingAFileReportsWhatCannotBeOpenedAndFoldersAreBestEffort) {
  testing::TempDir dir;
  testing::write_file(dir / "data", "bytes");
  EXPECT_TRUE(flush_file(dir / "data").ok());
  EXPECT_TRUE(flush_file(dir.path()).ok());  // a folder opens read-only too
  auto missing = flush_file(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory");
  EXPECT_EQ(flush_open_file(-1), EBADF);

  // Neither a missing folder nor a file in a folder's place is an error, and nothing is made.
  for (const auto& folder : {dir / "missing", dir / "data", std::filesystem::path()}) {
    flush_folder(folder);
    flush_file_system(folder);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_EQ(testing::read_file(dir / "data"), "bytes");
}

}  // namespace
}  // namespace corvanel
