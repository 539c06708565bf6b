/*
 * Runs the lookups against real folders made in temporary directories: pack names, world pictures,
 * template icons, the seed index and lower-casing. Table-driven cases cover the order in which
 * sources are tried, each case in a fresh directory so that no file carries over. Tests that list
 * installed packs first point the user folders at the temporary directory. Some tests feed one
 * lookup's result into the next, as the views would, for example same_seed_folders into
 * world_icon_data_url.
 */
#include "views/world_lookups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::TempDir;
using testing::write_file;
using testing::write_pack_refs;

// Neither argument is escaped, so a quote or backslash in one would break the JSON.
void write_history(const fs::path& world, const std::string& uuid, const std::string& name) {
  write_file(world / "world_resource_pack_history.json",
             "{\"packs\": [{\"uuid\": \"" + uuid + "\", \"name\": {\"en_US\": \"" + name + "\"}}]}");
}

TEST(WorldPacks, NamesComeFromHistoryThenManifestAsWrittenThenDashFree) {
  // Built by hand in the shape installed_pack_names gives: two keys for a dashed uuid, one for a
  // uuid without dashes. The short identifiers at the end serve the sorting case.
  const InstalledPackNames installed = {
      {"0a1b2c3d", "Dashless"},       // a manifest written without dashes
      {"aa-bb", "Castle Kit"},        {"aabb", "Castle Kit"},
      {"0a1b-2c3d-lower", "Lower"},   {"0a1b2c3dlower", "Lower"},
      {"zz", "Zeta"},                 {"yy", "alpha"},
      {"xx", "Beta"},
  };
  struct Case {
    const char* what;
    std::vector<std::string> resource, behavior;
    // The case passes "a-a-b-b" for a world that refers to "aa-bb"; both become "aabb", so the
    // history name wins over "Castle Kit".
    std::optional<std::pair<std::string, std::string>> history;  // dashed id, name
    std::vector<std::string> names;
    uint64_t missing;
  };
  const Case cases[] = {
      {"dashes in the world, none in the manifest", {"0a1b-2c3d"}, {}, {}, {"Dashless"}, 0},
      {"dashes in the manifest, none in the world", {"aabb"}, {}, {}, {"Castle Kit"}, 0},
      {"letter case counts", {"0A1B-2C3D-LOWER"}, {}, {}, {}, 1},
      {"the history names the pack first", {"aa-bb"}, {}, std::make_pair("a-a-b-b", "My Pack"), {"My Pack"}, 0},
      {"known in both lists: named once", {"aa-bb"}, {"aabb"}, {}, {"Castle Kit"}, 0},
      {"unknown in both lists: counted twice", {"dead-beef"}, {"deadbeef"}, {}, {}, 2},
      {"sorted by bytes", {"zz", "yy", "xx"}, {}, {}, {"Beta", "Zeta", "alpha"}, 0},
      {"no pack lists", {}, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    TempDir world;
    write_pack_refs(world.path(), c.resource, c.behavior);
    // Without a history no file is written at all, so those cases also cover a world that has
    // none.
    if (c.history) write_history(world.path(), c.history->first, c.history->second);
    const WorldPacks packs = world_packs(world.path(), installed);
    EXPECT_EQ(packs.names, c.names) << c.what;
    EXPECT_EQ(packs.missing, c.missing) << c.what;
  }
}

// Two packs give three entries, because "ffff" has no dashes and both its forms fall on one key.
TEST(WorldPacks, InstalledNamesMapBothFormsOfEveryPack) {
  TempDir tmp;
  testing::ScopedUserFolders user(tmp.path());
  const fs::path cache = testing::gdk_premium_cache(user);
  testing::write_pack(cache / "resource_packs" / "a", "0a1b-2c3d", "Castle Kit");
  testing::write_pack(cache / "behavior_packs" / "b", "ffff", "Mobs");
  const InstalledPackNames names = installed_pack_names();
  EXPECT_EQ(names, (InstalledPackNames{{"0a1b-2c3d", "Castle Kit"}, {"0a1b2c3d", "Castle Kit"}, {"ffff", "Mobs"}}));
}

// The icon's size limit and the fallbacks: own picture, a copy with the same seed, the template.
TEST(WorldIcon, FirstUsablePictureThenTemplateThenNone) {
  // Six bytes, so the base64 text is eight characters without padding: "/9hqcGVn".
  const std::string small_jpeg = "\xFF\xD8jpeg";
  const TemplateIconMap templates = {{"abcd", "data:image/png;base64,VEVNUEw="}};
  struct Case {
    const char* what;
    // None writes no file, while 0 writes an empty one. The first case shows that an empty picture
    // is still taken, ahead of the copy's.
    std::optional<size_t> own_size;  // world_icon.jpeg of this many bytes in the first folder
    bool copy_has_icon;              // the second candidate holds small_jpeg
    std::vector<std::string> refs;   // the first folder's resource packs
    std::optional<std::string> expected;
  };
  // In the template case the reference "AB-CD" has to lose its dash and its capitals to reach the
  // key "abcd".
  const Case cases[] = {
      {"empty picture is taken", 0, true, {}, std::string("data:image/jpeg;base64,")},
      {"too large: the copy's picture", kMaxWorldIconBytes + 1, true, {}, std::string("data:image/jpeg;base64,/9hqcGVn")},
      {"too large, no copy: the template's", kMaxWorldIconBytes + 1, false, {"AB-CD"},
       std::string("data:image/png;base64,VEVNUEw=")},
      {"nothing at all", std::nullopt, false, {"ef"}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path own = tmp / "own", copy = tmp / "copy";
    fs::create_directories(own);
    fs::create_directories(copy);
    if (c.own_size) write_file(own / "world_icon.jpeg", std::string(*c.own_size, 'x'));
    if (c.copy_has_icon) write_file(copy / "world_icon.jpeg", small_jpeg);
    write_pack_refs(own, c.refs);
    EXPECT_EQ(world_icon_data_url({own, copy}, templates), c.expected) << c.what;
  }

  TempDir tmp;
  write_file(tmp / "world_icon.jpeg", std::string(kMaxWorldIconBytes, 'x'));
  auto at_limit_icon = world_icon_data_url({tmp.path()}, {});
  ASSERT_TRUE(at_limit_icon.has_value());
  // A picture of exactly the limit is accepted. Base64 turns each started group of 3 bytes into 4
  // characters: 524288 bytes make 174763 groups, so 699052 characters follow the prefix.
  EXPECT_EQ(at_limit_icon->size(), std::string("data:image/jpeg;base64,").size() + (kMaxWorldIconBytes + 2) / 3 * 4);
}

// A picture name that leads to a FIFO or a device is passed over at once; a link to a file is used.
TEST(WorldIcon, OnlyRegularFilesAreRead) {
  TempDir tmp;
  const fs::path fifo = tmp / "fifo", device = tmp / "device", linked = tmp / "linked", copy = tmp / "copy";
  for (const fs::path& dir : {fifo, device, linked, copy}) fs::create_directories(dir);
  // No writer ever opens this FIFO, so a lookup that opened it in blocking mode would hang the
  // test.
  ASSERT_EQ(::mkfifo((fifo / "world_icon.jpeg").c_str(), 0644), 0);
  // /dev/zero never reaches an end, so the link must be turned down by file type rather than by
  // reading it through.
  fs::create_symlink("/dev/zero", device / "world_icon.jpeg");
  write_file(copy / "world_icon.jpeg", "abc");
  fs::create_symlink(copy / "world_icon.jpeg", linked / "world_icon.jpeg");
  // Both unusable candidates come before the good one, so the expected picture, "abc" in base64,
  // proves that each was passed over.
  EXPECT_EQ(world_icon_data_url({fifo, device, copy}, {}), "data:image/jpeg;base64,YWJj");
  EXPECT_EQ(world_icon_data_url({linked}, {}), "data:image/jpeg;base64,YWJj");
  EXPECT_EQ(read_small_regular_file(fifo / "world_icon.jpeg", 10), std::nullopt);
  // The file holds 3 bytes, one more than allowed here; the result is none, not the first 2 bytes.
  EXPECT_EQ(read_small_regular_file(copy / "world_icon.jpeg", 2), std::nullopt);
}

TEST(WorldTemplates, EmbeddedPacksMapToTheirTemplatesIcon) {
  TempDir tmp;
  testing::ScopedUserFolders user(tmp.path());
  const fs::path cache = testing::gdk_premium_cache(user);
  const fs::path castle = cache / "world_templates" / "castle";
  testing::write_pack(castle, "tmpl-1", "Castle", "PNG1");
  testing::write_pack(castle / "resource_packs" / "rp", "AB-CD-EF", "Castle textures");
  testing::write_pack(castle / "behavior_packs" / "bp", "1234", "Castle mobs");
  // A template without an icon has nothing to offer, so the pack inside it, "5678", must be
  // missing from the map, as must "9999", which lies outside any template.
  testing::write_pack(cache / "world_templates" / "plain", "tmpl-2", "No icon");
  testing::write_pack(cache / "world_templates" / "plain" / "resource_packs" / "rp", "5678", "Plain textures");
  testing::write_pack(cache / "resource_packs" / "loose", "9999", "Loose");

  const TemplateIconMap icons = world_templates();
  EXPECT_EQ(icons, (TemplateIconMap{{"abcdef", "data:image/png;base64,UE5HMQ=="},
                                    {"1234", "data:image/png;base64,UE5HMQ=="}}));

  // A world without its own picture whose pack lies in the template shows the template's icon.
  const fs::path world = tmp / "world";
  // The first reference finds nothing and the search goes on to the second, whose dash stands
  // elsewhere than in the manifest's "AB-CD-EF" but which gives the same key, "abcdef".
  write_pack_refs(world, {"9999", "abcd-ef"});
  EXPECT_EQ(world_icon_data_url({world}, icons), "data:image/png;base64,UE5HMQ==");
}

TEST(SeedIndex, SameSeedCopiesFollowTheWorldVaultFirst) {
  TempDir tmp;
  const fs::path vault_copy = tmp / "vault" / "world", game_copy = tmp / "game" / "w1",
                 other = tmp / "game" / "w2", no_seed = tmp / "game" / "w3";
  testing::write_world_folder(vault_copy, LevelFields{.random_seed = -42});
  testing::write_world_folder(game_copy, LevelFields{.random_seed = -42});
  testing::write_world_folder(other, LevelFields{.random_seed = 7});
  // Sets a name and no seed, so this folder gets a place in seed_of but none in folders.
  testing::write_world_folder(no_seed, LevelFields{.level_name = "x"});

  SeedIndex index;
  // The vault copy is indexed first, and the lists keep that order.
  for (const fs::path& folder : {vault_copy, game_copy, other, no_seed}) index_world_seed(index, folder);
  EXPECT_EQ(index.folders.at("-42"), (std::vector<fs::path>{vault_copy, game_copy}));
  // One list for -42 and one for 7.
  EXPECT_EQ(index.folders.size(), 2u);

  // The folder asked about leads even though it was indexed second.
  EXPECT_EQ(same_seed_folders(game_copy, index), (std::vector<fs::path>{game_copy, vault_copy}));
  EXPECT_EQ(same_seed_folders(no_seed, index), (std::vector<fs::path>{no_seed}));
  // A folder that was not indexed reads its own seed; the same folder written with a doubled
  // separator is still the same folder.
  const fs::path unindexed = tmp / "elsewhere";
  testing::write_world_folder(unindexed, LevelFields{.random_seed = -42});
  // Its seed comes from its own level.dat. Asking does not add it to the index, so the list used
  // below still has two folders.
  EXPECT_EQ(same_seed_folders(unindexed, index), (std::vector<fs::path>{unindexed, vault_copy, game_copy}));
  std::vector<fs::path> target;
  // The doubled separator makes the text differ while the path components stay equal, so the vault
  // copy is left out.
  append_other_folders(index.folders.at("-42"), tmp.path().native() + "//vault/world", target);
  EXPECT_EQ(target, (std::vector<fs::path>{game_copy}));

  // A vault world and a game world with the same seed show the picture only one of them has.
  write_file(vault_copy / "world_icon.jpeg", "abc");
  // The game copy is tried first and has no picture, so the one in the vault copy is used.
  EXPECT_EQ(world_icon_data_url(same_seed_folders(game_copy, index), {}), "data:image/jpeg;base64,YWJj");
}

TEST(LowerCase, MapsLettersIndependentlyOfTheLocale) {
  EXPECT_EQ(lower_case_text("AB-Cd"), "ab-cd");
  // The capital sigma ends the text yet becomes σ, not the word-final ς, because each character is
  // mapped without regard to its neighbours.
  EXPECT_EQ(lower_case_text("\xC3\x84\xCE\xA3"), "\xC3\xA4\xCF\x83");  // Ä Σ -> ä σ
}

}  // namespace
}  // namespace corvanel
