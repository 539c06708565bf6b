/*
 * Checks the installation search and the world listing against real files in temporary folders.
 * The search tests first point the user folders or their environment variables at a temporary
 * place, then compare the labels in order, because the order is part of the contract. The listing
 * tests build a minecraftWorlds folder by hand and look at which entries survive, how they are
 * sorted and what was read from each. The last two tests run tables of cases, and a failing row is
 * named by its label.
 */
#include "game/installations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dir_listing.h"
#include "platform/test_overrides.h"
#include "platform/tree_open.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;

// Passing nullopt for the time gives a world that sorts as never played; the other level fields
// keep the helper's defaults.
std::string level_dat(std::optional<std::string> name, std::optional<int64_t> last_played) {
  return testing::level_dat_bytes({.level_name = std::move(name), .last_played = last_played});
}

std::vector<std::string> labels(const std::vector<WorldRoot>& roots) {
  std::vector<std::string> out;
  for (const WorldRoot& r : roots) out.push_back(r.label);
  return out;
}

// Builds all seven roots in an order that differs from the expected one, so a result that merely
// followed creation order would fail.
TEST(FindWorldRoots, InstallationsComeInTheirFixedOrder) {
  TempDir tmp;
  ScopedUserFolders user(tmp.path());
  const fs::path users = user.roaming() / "Minecraft Bedrock" / "Users";
  // Byte order puts "A" (0x41) before "Shared" (0x53) before "b" (0x62); a sort that ignored case
  // would put "b" second.
  for (const char* name : {"b", "A", "Shared"}) fs::create_directories(users / name / "games" / "com.mojang");
  fs::create_directories(users / "NoGame" / "games");  // no com.mojang: no root
  write_file(users / "file.txt", "x");                 // not a user folder
  // The preview is created before the release, yet must be listed after it.
  fs::create_directories(user.local() / "Packages" / "Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe" / "LocalState" /
                         "games" / "com.mojang");
  fs::create_directories(user.local() / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
                         "com.mojang");
  fs::create_directories(user.local() / "mcpelauncher" / "games" / "com.mojang");
  fs::create_directories(user.home() / ".var" / "app" / "io.mrarm.mcpelauncher" / "data" / "mcpelauncher" / "games" /
                         "com.mojang");

  auto roots = find_world_roots();
  ASSERT_TRUE(roots.ok()) << roots.error().text();
  EXPECT_EQ(labels(*roots), (std::vector<std::string>{"GDK A", "GDK Shared", "GDK b", "UWP", "UWP preview", "Linux",
                                                      "Linux (Flatpak)"}));
  // The worlds folder is named, not required.
  EXPECT_EQ((*roots)[0].worlds_dir, users / "A" / "games" / "com.mojang" / "minecraftWorlds");
  // Index 5 is "Linux", after three GDK users and two store packages.
  EXPECT_EQ((*roots)[5].worlds_dir, user.local() / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds");
}

TEST(FindWorldRoots, WindowsVariablesWinOverTheirLinuxStandIns) {
  TempDir tmp;
  ScopedUserFolders user(tmp.path());
  // Set after ScopedUserFolders, so that these values are the ones in force when the search runs.
  ScopedEnv appdata("APPDATA", (tmp / "win-roaming").string());
  ScopedEnv local("LOCALAPPDATA", (tmp / "win-local").string());
  fs::create_directories(tmp / "win-roaming" / "Minecraft Bedrock" / "Users" / "Me" / "games" / "com.mojang");
  fs::create_directories(tmp / "win-local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" /
                         "games" / "com.mojang");
  // The stand-in folder is not searched for the GDK kind while APPDATA is set.
  fs::create_directories(user.roaming() / "Minecraft Bedrock" / "Users" / "Other" / "games" / "com.mojang");

  auto roots = find_world_roots();
  ASSERT_TRUE(roots.ok()) << roots.error().text();
  // "GDK Other" must be missing: the two places are alternatives and their users are not merged.
  EXPECT_EQ(labels(*roots), (std::vector<std::string>{"GDK Me", "UWP"}));
}

TEST(FindWorldRoots, NothingInstalledIsAFailure) {
  const char* message = "no Bedrock com.mojang directory found (is Minecraft installed?)";
  {
    // All five are cleared so that an installation on the machine running the test cannot turn up
    // as a root.
    ScopedEnv a("APPDATA", std::nullopt), b("LOCALAPPDATA", std::nullopt), c("HOME", std::nullopt),
        d("XDG_CONFIG_HOME", std::nullopt), e("XDG_DATA_HOME", std::nullopt);
    auto roots = find_world_roots();
    ASSERT_FALSE(roots.ok());
    EXPECT_EQ(roots.error().text(), message);
  }
  {
    // A variable that is not valid text only skips its kind.
    TempDir tmp;
    ScopedUserFolders user(tmp.path());
    // The byte 0xff never occurs in UTF-8. The failed lookup makes add_gdk_roots add nothing and
    // report success, so the error is the general one and not one about the variable.
    ScopedEnv appdata("APPDATA", std::string("/tmp/\xff"));
    auto roots = find_world_roots();
    ASSERT_FALSE(roots.ok());
    EXPECT_EQ(roots.error().text(), message);
  }
}

// The folder holds a valid user, so skipping it quietly would give the "no Bedrock com.mojang"
// message instead of the system's error.
TEST(FindWorldRoots, UnlistableUsersFolderFailsWithTheSystemError) {
  TempDir tmp;
  ScopedUserFolders user(tmp.path());
  const fs::path users = user.roaming() / "Minecraft Bedrock" / "Users";
  fs::create_directories(users / "A" / "games" / "com.mojang");
  // Comes after the folders inside are made, since they could not be set up once access is taken
  // away.
  ScopedUnlistableFolder unlistable(users);
  auto roots = find_world_roots();
  ASSERT_FALSE(roots.ok());
  EXPECT_EQ(roots.error().text(), "Permission denied");
}

std::vector<std::string> folders(const std::vector<GameWorld>& worlds) {
  std::vector<std::string> out;
  for (const GameWorld& w : worlds) out.push_back(w.folder);
  return out;
}

// Five of the nine entries count. The plain file, the empty folder, the folder whose level.dat is
// itself a folder, and the link are left out; "short" stays in although its level.dat cannot be
// decoded.
TEST(ListGameWorlds, ListsOnlyRealWorldFoldersNewestFirst) {
  TempDir tmp;
  const fs::path dir = tmp / "minecraftWorlds";
  write_file(dir / "late" / "level.dat", level_dat("Late", 300));
  write_file(dir / "early" / "level.dat", level_dat("Early", 100));
  write_file(dir / "unknown1" / "level.dat", level_dat("No time", std::nullopt));
  write_file(dir / "unknown2" / "level.dat", level_dat(std::nullopt, std::nullopt));
  write_file(dir / "short" / "level.dat", "abc");
  write_file(dir / "file.dat", "not a world");
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "level-dat-is-folder" / "level.dat");
  fs::create_directory_symlink(dir / "late", dir / "link-to-late");

  auto worlds = list_game_worlds(dir);
  ASSERT_TRUE(worlds.ok()) << worlds.error().text();
  ASSERT_EQ(worlds->size(), 5u);
  EXPECT_EQ((*worlds)[0].folder, "late");
  EXPECT_EQ((*worlds)[1].folder, "early");

  // Worlds without a known time come last, in the order the folder is listed.
  std::vector<std::string> unknown_in_listing_order;
  // The order of a listing is up to the file system, so the expected order is taken from list_dir
  // instead of being written down.
  auto listing = list_dir(dir);
  ASSERT_TRUE(listing.ok());
  for (const std::string& name : listing->names) {
    if (name == "unknown1" || name == "unknown2" || name == "short") unknown_in_listing_order.push_back(name);
  }
  const std::vector<std::string> listed = folders(*worlds);
  // Skips "late" and "early", the two worlds with a known time.
  EXPECT_EQ(std::vector<std::string>(listed.begin() + 2, listed.end()), unknown_in_listing_order);

  const auto short_world = std::find_if(worlds->begin(), worlds->end(), [](auto& w) { return w.folder == "short"; });
  ASSERT_FALSE(short_world->summary.ok());
  // Compared with the decoder's own error for the same bytes, which shows that the listing passes
  // it on unchanged without fixing its wording here.
  EXPECT_EQ(short_world->summary.error().text(), read_level_summary("abc").error().text());
  EXPECT_EQ(world_display_name(*short_world), "<unnamed>");
}

TEST(ListGameWorlds, ReadsNameSizeAndIcon) {
  TempDir tmp;
  const fs::path dir = tmp / "minecraftWorlds";
  const std::string dat = level_dat("Castle", 5);
  write_file(dir / "w" / "level.dat", dat);
  write_file(dir / "w" / "db" / "000005.ldb", std::string(1000, 'x'));
  write_file(dir / "w" / "world_icon.jpeg", "jpeg");
  write_file(dir / "w" / "levelname.txt", "Castle txt");
  write_file(dir / "v" / "level.dat", dat);
  fs::create_directories(dir / "v" / "world_icon.jpeg");  // a folder is no icon

  auto worlds = list_game_worlds(dir);
  ASSERT_TRUE(worlds.ok()) << worlds.error().text();
  ASSERT_EQ(worlds->size(), 2u);
  // Both worlds have the time 5, so their order follows the listing; the loop tells them apart by
  // folder name.
  for (const GameWorld& w : *worlds) {
    ASSERT_TRUE(w.summary.ok());
    EXPECT_EQ(w.summary->last_played, 5);
    EXPECT_EQ(world_display_name(w), "Castle");
    if (w.folder == "w") {
      EXPECT_TRUE(w.has_icon);
      // The parts are level.dat, 1000 bytes in the db subfolder, 4 for "jpeg" and 10 for "Castle
      // txt", so files in subfolders count too.
      EXPECT_EQ(w.size_bytes, dat.size() + 1000 + 4 + 10);
      EXPECT_EQ(w.level_name_txt, "Castle txt");
    } else {
      EXPECT_FALSE(w.has_icon);
      EXPECT_EQ(w.level_name_txt, std::nullopt);
    }
  }
}

TEST(ListGameWorlds, ALevelDatBeyondTheBoundIsNotRead) {
  TempDir tmp;
  const fs::path dat = tmp / "minecraftWorlds" / "big" / "level.dat";
  write_file(dat, level_dat("Big", 5));
  // Zeros after the payload are ignored by the decoder; only the bound refuses the file.
  fs::resize_file(dat, kMaxLevelDatBytes + 1);
  auto worlds = list_game_worlds(tmp / "minecraftWorlds");
  ASSERT_TRUE(worlds.ok()) << worlds.error().text();
  // The refused file costs the world its summary, not its place in the list.
  ASSERT_EQ(worlds->size(), 1u);
  ASSERT_FALSE((*worlds)[0].summary.ok());
  EXPECT_EQ((*worlds)[0].summary.error().text(), "file is larger than 67108864 bytes");
}

// find_world_roots does not check that a worlds folder exists, so a caller can meet this failure
// for an installation it has just found.
TEST(ListGameWorlds, MissingFolderFailsWithTheSystemError) {
  TempDir tmp;
  auto worlds = list_game_worlds(tmp / "absent");
  ASSERT_FALSE(worlds.ok());
  EXPECT_EQ(worlds.error().text(), "No such file or directory");
}

TEST(LevelNameTxt, IsTrimmedAndAbsentWhenUnusable) {
  struct Case {
    const char* label;
    std::optional<std::string> content;
    std::optional<std::string> expected;
  };
  // "only spaces" expects an empty name, which is present and differs from an absent one. The last
  // two rows sit on either side of the bound: 1048576 bytes are read, 1048577 are not.
  const Case cases[] = {
      {"trimmed", "  My World \r\n", "My World"},
      {"only spaces", "   ", ""},
      {"unicode white space", "\u3000Welt\u00a0", "Welt"},
      {"missing", std::nullopt, std::nullopt},
      {"not UTF-8", "bad \xff name", std::nullopt},
      {"too large", std::string(kMaxLevelNameTxtBytes + 1, 'a'), std::nullopt},
      {"at the limit", std::string(kMaxLevelNameTxtBytes, 'a'), std::string(kMaxLevelNameTxtBytes, 'a')},
  };
  for (const Case& c : cases) {
    // A new folder for each row keeps one row's levelname.txt from being found by the "missing"
    // row.
    TempDir tmp;
    if (c.content) write_file(tmp / "levelname.txt", *c.content);
    EXPECT_EQ(read_level_name_txt(tmp.path()), c.expected) << c.label;
  }
}

TEST(WorldDisplayName, PrefersLevelDatThenLevelNameTxt) {
  struct Case {
    const char* label;
    std::optional<std::string> level_name;  // in a readable level.dat
    bool summary_failed;
    std::optional<std::string> txt;
    std::string expected;
  };
  // The empty names check that presence decides, not content: an empty name in level.dat still
  // wins over "Txt", and an empty levelname.txt over "<unnamed>".
  const Case cases[] = {
      {"level.dat name", "Dat", false, "Txt", "Dat"},
      {"empty level.dat name", "", false, "Txt", ""},
      {"no level.dat name", std::nullopt, false, "Txt", "Txt"},
      {"empty txt", std::nullopt, false, "", ""},
      {"failed summary", std::nullopt, true, "Txt", "Txt"},
      {"nothing", std::nullopt, true, std::nullopt, "<unnamed>"},
  };
  for (const Case& c : cases) {
    // A new GameWorld starts with an error as its summary, so the rows with a failed summary just
    // leave it alone.
    GameWorld w;
    if (!c.summary_failed) {
      LevelSummary summary;
      summary.level_name = c.level_name;
      w.summary = summary;
    }
    w.level_name_txt = c.txt;
    EXPECT_EQ(world_display_name(w), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace corvanel
