#include "vault/leftovers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mcworld/mcworld.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "vault/backups.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using testing::write_world_folder;

struct Leftover {
  const char* what;
  std::function<void(const Vault&)> make;
  const char* path;  // relative to the vault root
  bool tidied;
};

TEST(TidyLeftovers, RemovesOnlyWhatHasACompleteTwin) {
  const std::vector<Leftover> cases = {
      {"staged world whose backup was made",
       [](const Vault& v) {
         write_world_folder(v.root / "library" / "w1" / "world.new", {.level_name = "A"}, "a");
         ASSERT_TRUE(write_snapshot(v.root, "w1", v.root / "library" / "w1" / "world.new", "20260101-100000").ok());
       },
       "library/w1", true},
      {"staged world that is another library world",
       [](const Vault& v) {
         write_world_folder(v.root / "library" / "w2" / "world", {.level_name = "A"}, "a");
         write_world_folder(v.root / "library" / "w1" / "world.new", {.level_name = "A"}, "a");
       },
       "library/w1", true},
      {"staged world beside another library world of the same size",
       [](const Vault& v) {
         write_world_folder(v.root / "library" / "w2" / "world", {.level_name = "A"}, "b");
         write_world_folder(v.root / "library" / "w1" / "world.new", {.level_name = "A"}, "a");
       },
       "library/w1/world.new", false},
      {"staged world with no twin",
       [](const Vault& v) { write_world_folder(v.root / "library" / "w1" / "world.new", {.level_name = "A"}, "a"); },
       "library/w1/world.new", false},
      {"staged world whose backup holds other content",
       [](const Vault& v) {
         write_world_folder(v.root / "library" / "w1" / "world.new", {.level_name = "A"}, "a");
         ASSERT_TRUE(write_snapshot(v.root, "w1", v.root / "library" / "w1" / "world.new", "20260101-100000").ok());
         write_file(v.root / "library" / "w1" / "world.new" / "db" / "more", "newer");
       },
       "library/w1/world.new", false},
      {"staged world beside a world.old that is whole",
       [](const Vault& v) {
         write_world_folder(v.root / "library" / "w2" / "world", {.level_name = "A"}, "a");
         write_world_folder(v.root / "library" / "w1" / "world.new", {.level_name = "A"}, "a");
         write_world_folder(v.root / "library" / "w1" / "world.old", {.level_name = "A"}, "old");
       },
       "library/w1/world.old", false},
      {"half-removed world with its kept copy",
       [](const Vault& v) {
         const fs::path w = v.root / "library" / "w1" / "world";
         write_world_folder(w, {.level_name = "A"}, "a");
         ASSERT_TRUE(write_snapshot(v.root, "w1", w, "20260101-100000-deleted").ok());
         fs::remove(w / "level.dat");
       },
       "library/w1", true},
      {"world without level.dat and no kept copy",
       [](const Vault& v) {
         const fs::path w = v.root / "library" / "w1" / "world";
         write_world_folder(w, {.level_name = "A"}, "a");
         ASSERT_TRUE(write_snapshot(v.root, "w1", w, "20260101-100000").ok());
         fs::remove(w / "level.dat");
       },
       "library/w1/world", false},
      {"partial backup of a world in the library",
       [](const Vault& v) {
         write_world_folder(v.root / "library" / "w1" / "world", {.level_name = "A"}, "a");
         write_file(v.root / "backups" / "w1" / ".20260101-100000.mcworld.123-0.partial", "PK");
       },
       "backups/w1/.20260101-100000.mcworld.123-0.partial", true},
      {"partial backup of a world that is gone",
       [](const Vault& v) { write_file(v.root / "backups" / "G=" / ".20260101-100000.mcworld.123-0.partial", "PK"); },
       "backups/G=/.20260101-100000.mcworld.123-0.partial", false},
      {"partial export beside its archive",
       [](const Vault& v) {
         write_file(v.root / "exports" / "Home.mcworld", "PK");
         write_file(v.root / "exports" / ".Home.mcworld.77-3.partial", "PK");
       },
       "exports/.Home.mcworld.77-3.partial", true},
      {"partial export alone",
       [](const Vault& v) { write_file(v.root / "exports" / ".Home.mcworld.77-3.partial", "PK"); },
       "exports/.Home.mcworld.77-3.partial", false},
      {"a hidden file that is no temporary",
       [](const Vault& v) {
         write_file(v.root / "exports" / "Home.mcworld", "PK");
         write_file(v.root / "exports" / ".Home.mcworld.partial", "PK");
       },
       "exports/.Home.mcworld.partial", false},
      {"record temporary beside its record",
       [](const Vault& v) {
         testing::write_library_world(v.root, "w1", {.level_name = "A"}, "{}");
         write_file(v.root / "library" / "w1" / ".meta.json.5-1.tmp", "{");
       },
       "library/w1/.meta.json.5-1.tmp", true},
  };
  for (const Leftover& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const Vault vault{dir.path(), {}};
    for (const char* folder : {"library", "backups", "exports"}) fs::create_directories(dir / folder);
    c.make(vault);
    ASSERT_TRUE(fs::exists(dir / c.path));
    tidy_leftovers(vault);
    EXPECT_EQ(fs::exists(dir / c.path), !c.tidied);
  }
}

}  // namespace
}  // namespace corvanel
