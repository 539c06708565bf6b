/*
 * Checks the three answers of folder_holds_entry on real folders in a temporary directory.
 */
#include "platform/dir_listing.h"

#include <gtest/gtest.h>

#include "platform/test_overrides.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(FolderHoldsEntry, FoundNotFoundOrNotKnown) {
  TempDir tmp;
  write_file(tmp / "full" / "a.txt", "a");
  write_file(tmp / "full" / "b.mcworld", "b");
  std::filesystem::create_directories(tmp / "empty");
  const auto archive = [](std::string_view name) { return name.ends_with(".mcworld"); };
  const auto anything = [](std::string_view) { return true; };

  EXPECT_EQ(folder_holds_entry(tmp / "full", archive), true);
  EXPECT_EQ(folder_holds_entry(tmp / "full", [](std::string_view name) { return name == "c"; }), false);
  EXPECT_EQ(folder_holds_entry(tmp / "empty", anything), false);  // "." and ".." are not entries
  EXPECT_EQ(folder_holds_entry(tmp / "missing", anything), std::nullopt);
  // The same folder and test that gave true above now give nullopt, not false, because nothing
  // could be read. The object lives to the end of the test, so it comes after the checks that need
  // to list this folder.
  ScopedUnlistableFolder unlistable(tmp / "full");
  EXPECT_EQ(folder_holds_entry(tmp / "full", archive), std::nullopt);
}

}  // namespace
}  // namespace corvanel
