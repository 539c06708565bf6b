// corvanel-tool unpack / name / seed: the archive operations as the built program runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "testing/zip_fixture.h"
#include "tool_process.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;

// Two worlds' level.dat under one path: the tool names no world and no seed, and unpacks nothing.
TEST(ArchiveCommands, AnArchiveWithTwoLevelDatsHasNoNameOrSeedAndIsNotUnpacked) {
  testing::TempDir dir;
  const std::string archive = (dir / "twice.mcworld").string();
  testing::write_zip_file(archive, {{"level.dat", testing::level_dat_bytes({.level_name = "One", .random_seed = 1})},
                                    {"./level.dat", testing::level_dat_bytes({.level_name = "Two", .random_seed = 2})}});
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"name", archive}, 0, "\n", ""},
      {{"seed", archive}, 0, "\n", ""},
      {{"unpack", archive, (dir / "out").string()}, 1, "", "zip archive holds more than one entry named level.dat\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace corvanel
