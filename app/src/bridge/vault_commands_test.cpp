/*
 * Drives the vault and game commands through a BridgeRig and compares the exact answer text the
 * page would get. Each test has its own temporary user folders, vault path, fixed clock and
 * process list, so nothing on the machine running it affects the answers. Worlds are written to
 * disk first, then commands are called by name with JSON arguments; the last step checks the
 * answer and, where it matters, the shell's events or the files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/bridge_testing.h"
#include "game/process_list.h"
#include "game/test_overrides.h"
#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "settings/config_file.h"
#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"

namespace corvanel::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BridgeRig;
using testing::rejected;
using testing::resolved;

class VaultCommandsTest : public ::testing::Test {
 protected:
  corvanel::testing::TempDir temp;
  corvanel::testing::ScopedUserFolders user{temp.path()};
  fs::path vault_root = temp / "vault";
  ScopedFixedClock clock{1700000000};
  ScopedProcessList processes{{}};
  BridgeRig rig;

  void SetUp() override {
    // Only records where the vault is to be, without making the folder; the test of refused
    // arguments relies on that. A failure here keeps the test body from running.
    ASSERT_TRUE(set_vault_root(vault_root).ok());
    corvanel::testing::gdk_worlds_dir(user);
  }

  // The folder is the directory's name on disk, and the name is the world's title inside it; the
  // tests vary the two separately.
  void game_world(const std::string& folder, const std::string& name) {
    corvanel::testing::write_world_folder(corvanel::testing::gdk_worlds_dir(user) / folder,
                                          {.level_name = name, .game_type = 1, .last_played = 100});
  }
};

TEST_F(VaultCommandsTest, BadTextArgumentsAreRefusedBeforeAnyWork) {
  // Pairs each command with its text argument. For set_vault_location that is path alone, since
  // its app argument is not looked for among the page's keys.
  const std::pair<const char*, const char*> commands[] = {
      {"save_to_vault", "folder"}, {"put_away", "folder"}, {"play", "id"},         {"back_up", "id"},
      {"delete", "id"},            {"restore", "path"},    {"delete_backup", "path"}, {"import", "path"},
      {"export", "id"},            {"open_folder", "which"}, {"set_vault_location", "path"}, {"open_url", "url"},
  };
  for (const auto& [name, key] : commands) {
    // For play this gives: invalid args id for command play, then the reason, with both names in
    // backquotes.
    const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + name + "`: ";
    EXPECT_EQ(rig.call(name), rejected(prefix + "command " + name + " missing required key " + key)) << name;
    EXPECT_EQ(rig.call(name, {{key, nullptr}}), rejected(prefix + "invalid type: null, expected a string")) << name;
    EXPECT_EQ(rig.call(name, {{key, 3}}), rejected(prefix + "invalid type: integer `3`, expected a string")) << name;
  }
  // No work ran: not even the vault's folders were made, and nothing was started.
  EXPECT_FALSE(fs::exists(vault_root));
  EXPECT_TRUE(rig.started().empty());
}

TEST_F(VaultCommandsTest, WorksAnswerThroughTheBridge) {
  EXPECT_EQ(rig.call("save_to_vault", {{"folder", "nope"}}), rejected("no live world folder 'nope'"));
  // With nothing to save, the command still sends its closing event, which the count below
  // includes.
  EXPECT_EQ(rig.call("save_all"), resolved(R"("Everything was already saved")"));
  game_world("w1", "Hill \"One\"");
  // A key the command does not declare is passed over, not refused.
  EXPECT_EQ(rig.call("save_all", {{"ignored", 1}}), resolved(R"("Saved 1 world to the vault")"));
  const auto events = rig.shell.events();
  ASSERT_EQ(events.size(), 3u);  // the first save_all's closing event, then this one's two
  EXPECT_EQ(events[1].name, "progress");
  // The event before a world is saved has the count done so far and that world's name; the closing
  // one has done equal to total and an empty name.
  EXPECT_EQ(events[1].payload, R"({"done":0,"total":1,"current":"Hill \"One\""})");
  EXPECT_EQ(events[2].payload, R"({"done":1,"total":1,"current":""})");
  // The message puts plain quotes around a name that has quotes of its own; the backslashes come
  // only from writing it as JSON.
  EXPECT_EQ(rig.call("put_away", {{"folder", "w1"}}),
            resolved(R"("\"Hill \"One\"\" is in the vault and out of Minecraft's list")"));
}

TEST_F(VaultCommandsTest, GameStatusAnswersTheSortedNames) {
  // The duplicate is answered once and bash is left out. The order is by byte, so capital M comes
  // before small m.
  ScopedProcessList running({"Minecraft.Windows.exe", "bash", "minecraft.exe", "Minecraft.Windows.exe"});
  EXPECT_EQ(rig.call("game_status"), resolved(R"(["Minecraft.Windows.exe","minecraft.exe"])"));
}

TEST_F(VaultCommandsTest, OverviewOfAFolderWhoseNameIsNotText) {
  game_world("ok", "Fine");
  // The byte 0xFF cannot occur in UTF-8, yet it is allowed in a folder name on Linux.
  game_world("bad\xff", "Odd");
  shell::CallAnswer answer = rig.call("overview");
  ASSERT_TRUE(answer.ok) << answer.text;
  // Parsing throws on invalid UTF-8, so this also proves that the answer is proper text.
  json overview = json::parse(answer.text);
  EXPECT_EQ(overview["vault_root"], vault_root.string());
  ASSERT_EQ(overview["live"].size(), 2u);
  std::vector<std::string> folders;
  for (const json& w : overview["live"]) folders.push_back(w["folder"]);
  // The bad byte appears as EF BF BD, the UTF-8 form of the replacement character U+FFFD, and the
  // world stays listed.
  EXPECT_TRUE(std::find(folders.begin(), folders.end(), "bad\xEF\xBF\xBD") != folders.end());
}

TEST_F(VaultCommandsTest, SetVaultLocationNeedsOnlyItsPath) {
  const fs::path target = temp / "elsewhere";
  // The expected text goes through the JSON writer so that any character of the temporary path
  // that needs escaping is escaped as in the answer.
  EXPECT_EQ(rig.call("set_vault_location", {{"path", target.string()}}),
            resolved(json("The vault is now at " + target.string()).dump()));
}

}  // namespace
}  // namespace corvanel::bridge
