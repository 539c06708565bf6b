/*
 * Runs the world commands end to end against real folders in a temporary directory and compares
 * the exact sentences they answer with. The fixture redirects the user folders, the vault root,
 * the clock and the process list, so a test sets the scene by writing worlds to disk, calls a
 * command body, then checks both its text and what is left on disk. State carries over within a
 * test: worlds, backups and exports made by one step are the input of the next, so the steps can't
 * be reordered freely. Two plain tests cover how world names become file names.
 */
#include "commands/world_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "game/process_list.h"
#include "game/test_overrides.h"
#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "settings/config_file.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "vault/library.h"
#include "vault/vault.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;
using testing::write_world_folder;

// Folds success and failure into one string, so a single comparison also shows the error text when
// a command fails unexpectedly.
std::string answer_text(const Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error().text(); }

// Member order matters: `user` and `vault_root` are built from `temp`, so it must be declared
// before them. Destruction runs in reverse, which ends the overrides before the temporary
// directory goes.
class WorldCommandsTest : public ::testing::Test {
 protected:
  TempDir temp;
  ScopedUserFolders user{temp.path()};
  fs::path vault_root = temp / "vault";
  ScopedFixedClock clock{1700000000};
  // Held by pointer so a test can replace the list midway; it starts empty, meaning no game is
  // running.
  std::unique_ptr<ScopedProcessList> processes = std::make_unique<ScopedProcessList>(std::vector<std::string>{});

  void SetUp() override { ASSERT_TRUE(set_vault_root(vault_root).ok()); }

  // The worlds folder of the GDK installation of `gdk_user`.
  fs::path worlds(const std::string& gdk_user) {
    return user.roaming() / "Minecraft Bedrock" / "Users" / gdk_user / "games" / "com.mojang" / "minecraftWorlds";
  }
  fs::path game_world(const std::string& gdk_user, const std::string& folder, const std::string& name,
                      int64_t last_played = 100) {
    const fs::path world = worlds(gdk_user) / folder;
    write_world_folder(world, LevelFields{.level_name = name, .random_seed = 42, .game_type = 0, .last_played = last_played});
    return world;
  }
  // A failed listing looks like an empty library, so the tests expect counts above zero, which a
  // failure can't satisfy.
  std::vector<LibraryWorld> library() {
    auto worlds = list_library_worlds(Vault{vault_root, {}});
    return worlds.ok() ? *worlds : std::vector<LibraryWorld>{};
  }
  // Gives an empty string for no world as well as for several; check it before using it as an id.
  std::string only_id() {
    auto worlds = library();
    return worlds.size() == 1 ? worlds[0].id : "";
  }
};

TEST(SanitizeFileName, Table) {
  // Each forbidden or control byte becomes one underscore, so the nine punctuation marks give
  // nine, while multi-byte letters, dots and trailing spaces stay.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a_b"},
      {"<unnamed>", "_unnamed_"},
      {"\\/:*?\"<>|", "_________"},
      {"Ends with a dot.", "Ends with a dot."},
      {"trailing space ", "trailing space "},
      {"Ünïcödé ✓ \t", "Ünïcödé ✓ _"},
      {"a\x01\x1f\x7f" "b\n", "a___b_"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
  // The length is passed explicitly because a plain C string would end at the zero byte and the
  // case would test only "a".
  EXPECT_EQ(sanitize_file_name(std::string("a\0b", 3)), "a_b");
}

TEST(ExportFileName, FitsTheFileSystemsLimit) {
  EXPECT_EQ(export_file_name("Home"), "Home.mcworld");
  // With the 8 bytes of ".mcworld" this would be 256, one over the usual limit of 255. That leaves
  // 247 bytes for the name, which falls in the middle of the fourth two-byte letter, so the whole
  // letter goes: 246 + 8 = 254.
  const std::string long_name = std::string(240, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // 248 bytes
  const std::string file = export_file_name(long_name);
  EXPECT_EQ(file, std::string(240, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9.mcworld");
  EXPECT_EQ(file.size(), 254u);
}

TEST_F(WorldCommandsTest, FindLiveWorld) {
  // Must come before the first game_world call, which creates the folder whose absence is tested
  // here.
  EXPECT_EQ(find_live_world("w").error().text(), "no Bedrock com.mojang directory found (is Minecraft installed?)");
  game_world("A", "both", "First");
  game_world("B", "both", "Second");
  fs::create_directories(worlds("A") / "onlyB");  // no level.dat here
  game_world("B", "onlyB", "In B");
  write_world_folder(temp / "outside", LevelFields{.level_name = "Outside"});

  // Both users have this folder, and A's is the one returned. For "onlyB", A's folder without a
  // level.dat is passed over and the search goes on to B.
  EXPECT_EQ(*find_live_world("both"), worlds("A") / "both");
  EXPECT_EQ(*find_live_world("onlyB"), worlds("B") / "onlyB");
  for (const char* bad : {"", ".", "..", "../../../outside", "a\\b", "a/b", "missing", "/etc"}) {
    auto found = find_live_world(bad);
    ASSERT_FALSE(found.ok()) << bad;
    EXPECT_EQ(found.error().text(), "no live world folder '" + std::string(bad) + "'");
  }
}

TEST_F(WorldCommandsTest, MessagesOfAWorldsLife) {
  game_world("A", "w1", "Alpha");
  EXPECT_EQ(answer_text(save_to_vault_work("w1")), "\"Alpha\" is saved in the vault");
  const std::string id = only_id();
  ASSERT_FALSE(id.empty());

  // Saving already left a backup of this state, so even the first explicit request finds nothing
  // new.
  EXPECT_EQ(answer_text(back_up_work(id)), "\"Alpha\" has not changed since the last backup, so there was no need to make another");
  // Changes the vault's copy, not the game's, since that is what a backup compares.
  write_file(vault_root / "library" / id / "world" / "db" / "more.ldb", "changed");
  clock.advance(60);
  EXPECT_EQ(answer_text(back_up_work(id)), "Backed up \"Alpha\"");
  EXPECT_EQ(answer_text(back_up_work(id)), "\"Alpha\" has not changed since the last backup, so there was no need to make another");

  clock.advance(60);
  EXPECT_EQ(answer_text(play_work(id)), "\"Alpha\" is ready to play in Minecraft");
  const fs::path exported = vault_root / "exports" / "Alpha.mcworld";
  EXPECT_EQ(answer_text(export_work(id)), "Saved a copy to " + exported.string());
  EXPECT_TRUE(fs::is_regular_file(exported));
  clock.advance(60);
  // The original is still in the library, yet its exported file comes in as a second world.
  EXPECT_EQ(answer_text(import_work(exported.string())), "Added \"Alpha\" to the vault");
  EXPECT_EQ(library().size(), 2u);

  clock.advance(60);
  EXPECT_EQ(answer_text(delete_work(id)), "Deleted \"Alpha\" from the vault \u2014 a backup was kept");
  EXPECT_EQ(library().size(), 1u);
  fs::path kept;
  // The answer doesn't say where the backup went, so it is found by the ending of its file name.
  for (const auto& e : fs::recursive_directory_iterator(vault_root / "backups")) {
    if (e.path().filename().string().find("-deleted.mcworld") != std::string::npos) kept = e.path();
  }
  ASSERT_FALSE(kept.empty());
  clock.advance(60);
  EXPECT_EQ(answer_text(restore_work(kept.string())), "\"Alpha\" is back in the vault");
  EXPECT_EQ(library().size(), 2u);
  // Succeeds only because restoring left the backup file in place.
  EXPECT_EQ(answer_text(delete_backup_work(kept.string())), "That backup is gone");
  EXPECT_FALSE(fs::exists(kept));

  game_world("A", "w2", "Gamma");
  clock.advance(60);
  EXPECT_EQ(answer_text(put_away_work("w2")), "\"Gamma\" is in the vault and out of Minecraft's list");
  EXPECT_FALSE(fs::exists(worlds("A") / "w2"));
}

TEST_F(WorldCommandsTest, ImportOfAFolderAlreadyInTheVaultRemovesTheFreshCopy) {
  write_world_folder(temp / "picked", LevelFields{.level_name = "Beta", .random_seed = 7});
  EXPECT_EQ(answer_text(import_work((temp / "picked").string())), "Added \"Beta\" to the vault");
  clock.advance(60);
  EXPECT_EQ(answer_text(import_work((temp / "picked").string())), "\"Beta\" is already in your vault, so nothing was added");
  EXPECT_EQ(library().size(), 1u);
  EXPECT_TRUE(fs::exists(temp / "picked" / "level.dat"));  // the source is only read

  auto missing = import_work((temp / "nothing.mcworld").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(library().size(), 1u);
}

TEST_F(WorldCommandsTest, ExportNamesTheFileAfterTheWorld) {
  const Vault vault{vault_root, {}};
  testing::write_library_world(vault_root, "wslash", LevelFields{.level_name = "a/b"});
  testing::write_library_world(vault_root, "wnone", LevelFields{});
  EXPECT_EQ(answer_text(export_work("wslash")), "Saved a copy to " + (vault_root / "exports" / "a_b.mcworld").string());
  EXPECT_EQ(answer_text(export_work("wnone")), "Saved a copy to " + (vault_root / "exports" / "_unnamed_.mcworld").string());
  // A name of 300 bytes with a line break still exports, to the very file the answer names.
  testing::write_library_world(vault_root, "wlong", LevelFields{.level_name = std::string(150, 'y') + "\n" + std::string(149, 'z')});
  // The line break turns into one underscore and the cut falls among the z's: 150 + 1 + 96 = 247
  // bytes, plus 8 for the extension makes exactly 255.
  const fs::path long_file = vault_root / "exports" / (std::string(150, 'y') + "_" + std::string(96, 'z') + ".mcworld");
  EXPECT_EQ(answer_text(export_work("wlong")), "Saved a copy to " + long_file.string());
  EXPECT_TRUE(fs::is_regular_file(long_file));
}

TEST_F(WorldCommandsTest, Failures) {
  for (auto body : {&play_work, &back_up_work, &delete_work, &export_work}) {
    EXPECT_EQ(answer_text(body("nope")), "error: no library world with id 'nope'");
  }
  testing::write_library_world(vault_root, "w", LevelFields{.level_name = "W"});
  // The library world exists by now, so the failure comes from the missing game folder; this has
  // to run before game_world creates one.
  EXPECT_EQ(answer_text(play_work("w")), "error: no Bedrock com.mojang directory found (is Minecraft installed?)");
  EXPECT_EQ(answer_text(save_to_vault_work("..")), "error: no live world folder '..'");

  game_world("A", "live", "Live");
  // Assigning directly would build the new override while the old one still lived, then destroy
  // the old one last.
  processes.reset();
  processes = std::make_unique<ScopedProcessList>(std::vector<std::string>{"Minecraft.Windows.exe"});
  auto refused = save_to_vault_work("live");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("Minecraft.Windows.exe"), std::string::npos) << refused.error().text();
  EXPECT_EQ(library().size(), 1u);
  EXPECT_EQ(game_status_work(), std::vector<std::string>{"Minecraft.Windows.exe"});
  processes.reset();
  processes = std::make_unique<ScopedProcessList>(std::vector<std::string>{"bash"});
  EXPECT_TRUE(game_status_work().empty());

  // A vault that cannot be opened stops every body with the opener's text.
  fs::remove_all(vault_root / "exports");
  // A plain file now sits where the exports folder belongs, so creating that folder fails.
  write_file(vault_root / "exports", "");
  const std::string opener = "error: creating " + (vault_root / "exports").string() + ": ";
  // "x" names no file or backup, yet the opener's error is expected, so the vault must be opened
  // before the argument is looked at.
  for (const auto& text : {answer_text(save_to_vault_work("live")), answer_text(back_up_work("w")),
                           answer_text(import_work("x")), answer_text(delete_backup_work("x"))}) {
    // Only the start is compared, as the rest is the system's own wording.
    EXPECT_EQ(text.rfind(opener, 0), 0u) << text;
  }
}

}  // namespace
}  // namespace corvanel
