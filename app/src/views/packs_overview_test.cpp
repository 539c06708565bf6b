/*
 * Checks the packs overview through its helpers on values in memory and through whole runs over
 * files in a temporary folder. A whole run needs ScopedUserFolders in place first, so that the
 * game and vault folders are looked up under that folder and the result depends only on what the
 * test wrote.
 */
#include "views/packs_overview.h"

#include <gtest/gtest.h>

#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::ScopedUserFolders;
using testing::TempDir;

// Puts name and category in one text, so a single comparison checks the order and both fields.
std::vector<std::string> names_of(const std::vector<PackInfo>& packs) {
  std::vector<std::string> out;
  for (const PackInfo& p : packs) out.push_back(p.name + " (" + p.category + ")");
  return out;
}

// With no game, vault or pack folder written, the run must still come back with a plain empty
// answer.
TEST(PacksOverview, NothingFoundGivesEmptyListsAndZeros) {
  TempDir tmp;
  ScopedUserFolders user(tmp.path());
  const PacksOverview overview = packs_overview_work();
  EXPECT_TRUE(overview.packs.empty());
  EXPECT_TRUE(overview.missing.empty());
  EXPECT_EQ(overview.persona_count, 0u);
  EXPECT_EQ(overview.total_bytes, 0u);
}

TEST(PacksOverview, SortsByCategoryThenNameByBytesStably) {
  std::vector<PackInfo> packs;
  // The names test byte order: "B" (0x42) sorts before "b" (0x62), and "Ze" before "Zed" because a
  // leading part comes first.
  for (const auto& [name, category] : std::vector<std::pair<std::string, std::string>>{
           {"Zed", "Resource packs"}, {"Bolt", "Skin packs"}, {"Alpha", "Behavior packs"}, {"b", "Add-on"},
           {"World", "World templates"}, {"B", "Add-on"}, {"Zed", "Resource packs"}, {"Ze", "Resource packs"}}) {
    PackInfo info;
    info.name = name;
    info.category = category;
    packs.push_back(std::move(info));
  }
  // The two "Zed" packs are equal in both sort keys, so only this mark on the later one can show
  // whether they kept their order.
  packs[6].uuid = "second";
  sort_packs_by_keys(packs);
  EXPECT_EQ(names_of(packs), (std::vector<std::string>{"B (Add-on)", "b (Add-on)", "Alpha (Behavior packs)",
                                                       "Ze (Resource packs)", "Zed (Resource packs)",
                                                       "Zed (Resource packs)", "Bolt (Skin packs)",
                                                       "World (World templates)"}));
  EXPECT_EQ(packs[5].uuid, "second");
  // A kind without a category of its own, the empty one included, falls to "Add-on".
  const std::pair<const char*, const char*> categories[] = {
      {"world_templates", "World templates"}, {"resource_packs", "Resource packs"},
      {"behavior_packs", "Behavior packs"},   {"skin_packs", "Skin packs"},
      {"template_embedded", "Add-on"},        {"", "Add-on"}};
  for (const auto& [kind, category] : categories) EXPECT_EQ(pack_category(kind), category) << kind;
}

TEST(PacksOverview, UsedByAndMissingFromGameAndVaultWorlds) {
  TempDir tmp;
  ScopedUserFolders user(tmp.path());
  const fs::path worlds = testing::gdk_worlds_dir(user);
  // Two game worlds named Skyblock use one pack; one of them names it in both of its lists.
  testing::write_world_folder(worlds / "s1", LevelFields{.level_name = "Skyblock", .last_played = 20});
  testing::write_pack_refs(worlds / "s1", {"0a1b-2c3d", "b1"}, {"0a1b2c3d", "A2"});
  testing::write_world_folder(worlds / "s2", LevelFields{.level_name = "Skyblock", .last_played = 10});
  // "A-2" loses its dash and becomes the same identifier as the "A2" of the first world.
  testing::write_pack_refs(worlds / "s2", {"0a1b2c3d", "a3", "A-2"});
  // A vault world comes after the game's; it uses the pack in another letter case.
  const fs::path copy = testing::write_library_world(user.home() / "Corvanel", "v1",
                                                     LevelFields{.level_name = "Vaulted"});
  // The upper-case form matches no pack and ends up missing, while the lower-case one makes this
  // world a user of Kit.
  testing::write_pack_refs(copy, {"0A1B2C3D", "0a1b2c3d", "cafe"});

  const fs::path cache = testing::gdk_premium_cache(user);
  testing::write_pack(cache / "resource_packs" / "kit", "0a1b2c3d", "Kit", "PNG");
  // The uuid has a dash here and none in the reference, so the match works only if both sides are
  // stripped.
  testing::write_pack(cache / "behavior_packs" / "cafe", "ca-fe", "Cafe");
  const fs::path castle = cache / "world_templates" / "castle";
  testing::write_pack(castle, "tmpl", "Castle");
  // A pack inside a template's folder is listed as a pack of its own, under "Add-on".
  testing::write_pack(castle / "resource_packs" / "inner", "inner", "Castle textures");
  // Empty folders are enough, as persona packs are only counted and do not join the list.
  fs::create_directories(cache / "persona" / "p1");
  fs::create_directories(cache / "persona" / "p2");

  const PacksOverview overview = packs_overview_work();
  EXPECT_EQ(names_of(overview.packs),
            (std::vector<std::string>{"Castle textures (Add-on)", "Cafe (Behavior packs)", "Kit (Resource packs)",
                                      "Castle (World templates)"}));
  const PackInfo& kit = overview.packs[2];
  // Both Skyblock worlds give one name, and the vault's world follows the game's.
  EXPECT_EQ(kit.used_by, (std::vector<std::string>{"Skyblock", "Vaulted"}));
  EXPECT_EQ(kit.icon, "data:image/png;base64,UE5H");
  EXPECT_EQ(kit.version, "1.0.0");
  EXPECT_EQ(overview.packs[1].used_by, (std::vector<std::string>{"Vaulted"}));
  // Stripping is for matching alone; the uuid shown keeps the manifest's dash.
  EXPECT_EQ(overview.packs[1].uuid, "ca-fe");
  EXPECT_TRUE(overview.packs[0].used_by.empty());
  // A2 is referenced three times over two worlds and listed once; the upper-case uuid is missing.
  EXPECT_EQ(overview.missing, (std::vector<std::string>{"0A1B2C3D", "A2", "a3", "b1"}));
  EXPECT_EQ(overview.persona_count, 2u);
  uint64_t total = 0;
  for (const PackInfo& p : overview.packs) total += p.size_bytes;
  EXPECT_EQ(overview.total_bytes, total);
  // The template's size includes its embedded pack, which is counted again on its own.
  EXPECT_GT(overview.packs[3].size_bytes, overview.packs[0].size_bytes);
}

TEST(PacksOverview, KeepNotInstalledKeepsOrderAndDuplicates) {
  // "b" stays twice because removing duplicates is left to packs_overview_work.
  EXPECT_EQ(keep_not_installed({"b", "a", "b", "c"}, {"a"}), (std::vector<std::string>{"b", "b", "c"}));
}

}  // namespace
}  // namespace corvanel
