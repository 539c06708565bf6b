/*
 * Runs the save-all body on worlds written into temporary user folders, with the clock, the
 * process list and the progress handle replaced by test versions. The tests compare the answer
 * text, the exact sequence of events and the number of worlds in the library afterwards. They
 * cover new and replayed worlds, worlds that cannot be copied, and a running game.
 */
#include "commands/save_all.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "commands/test_overrides.h"
#include "game/process_list.h"
#include "game/test_overrides.h"
#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "platform/tree_open.h"
#include "settings/config_file.h"
#include "testing/temp_dir.h"
#include "testing/vault_worlds.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::LevelFields;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_world_folder;

// Member order matters: `user` is built from the path of `temp`, so `temp` must be declared first
// and is destroyed last.
class SaveAllTest : public ::testing::Test {
 protected:
  TempDir temp;
  ScopedUserFolders user{temp.path()};
  ScopedFixedClock clock{1700000000};
  // Kept behind a pointer so that a test can end this override and install another; the empty list
  // stands for no running game.
  std::unique_ptr<ScopedProcessList> processes = std::make_unique<ScopedProcessList>(std::vector<std::string>{});
  RecordingProgress app;

  void SetUp() override {
    ASSERT_TRUE(set_vault_root(temp / "vault").ok());
    // An installation without a worlds folder is passed over.
    fs::create_directories(com_mojang("A"));
  }
  fs::path com_mojang(const std::string& gdk_user) {
    return user.roaming() / "Minecraft Bedrock" / "Users" / gdk_user / "games" / "com.mojang";
  }
  // Calling it again with the same folder and a later `last_played` stands for the player having
  // played that world since.
  fs::path game_world(const std::string& folder, const std::string& name, int64_t last_played) {
    const fs::path world = com_mojang("B") / "minecraftWorlds" / folder;
    write_world_folder(world, LevelFields{.level_name = name, .random_seed = 1, .last_played = last_played});
    return world;
  }
  // Counts worlds, not saves; a library that cannot be listed counts as 0.
  size_t library_size() {
    auto worlds = list_library_worlds(Vault{temp / "vault", {}});
    return worlds.ok() ? worlds->size() : 0;
  }
};

TEST_F(SaveAllTest, SavesWhatIsNewThenNothing) {
  game_world("a", "Alpha", 300);
  auto answer = save_all_work(app);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "Saved 1 world to the vault");
  EXPECT_EQ(app.progress(), (std::vector<ProgressPayload>{{0, 1, "Alpha"}, {1, 1, ""}}));

  // A fresh recorder, so the next comparison sees the events of one run only.
  app = RecordingProgress();
  answer = save_all_work(app);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "Everything was already saved");
  // An empty queue still sends the closing event, here 0 of 0.
  EXPECT_EQ(app.progress(), (std::vector<ProgressPayload>{{0, 0, ""}}));

  // Played since: queued again, together with a new world, newest played first.
  game_world("a", "Alpha", 400);
  game_world("b", "Beta", 500);
  // The fixed clock does not move by itself; advancing it sets the second save of Alpha apart in
  // time from the first.
  clock.advance(60);
  app = RecordingProgress();
  app.fail_sends = true;  // lost events do not stop the work
  answer = save_all_work(app);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "Saved 2 worlds to the vault");
  EXPECT_EQ(app.progress(), (std::vector<ProgressPayload>{{0, 2, "Beta"}, {1, 2, "Alpha"}, {2, 2, ""}}));
  // Two and not three: saving Alpha again adds no second world to the library.
  EXPECT_EQ(library_size(), 2u);
}

TEST_F(SaveAllTest, AFailedWorldDoesNotStopTheOthers) {
  game_world("a", "A", 300);
  const fs::path b = game_world("b", "B", 200);
  game_world("c", "C", 100);
  // One unreadable file inside B is enough to make the copy of that world fail; A and C are
  // untouched.
  ScopedUnreadableFile unreadable(b / "db" / "000001.ldb");
  auto answer = save_all_work(app);
  ASSERT_FALSE(answer.ok());
  // `done` counts successes, not attempts: it is 1 before B and still 1 before C because B failed,
  // and ends at 2 of 3.
  EXPECT_EQ(app.progress(),
            (std::vector<ProgressPayload>{{0, 3, "A"}, {1, 3, "B"}, {1, 3, "C"}, {2, 3, ""}}));
  const std::string text = answer.error().text();
  const std::string head = "Saved 2, but 1 failed \u2014 B: ";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_NE(text.find((b / "db" / "000001.ldb").string()), std::string::npos) << text;
  // The separator appears only between failures, so a single one has none.
  EXPECT_EQ(text.find("; "), std::string::npos);
  // A and C arrived; the failed B does not show up as a world in the library.
  EXPECT_EQ(library_size(), 2u);
}

TEST_F(SaveAllTest, TwoFailuresAreReportedInQueueOrder) {
  game_world("a", "A", 300);
  const fs::path b = game_world("b", "B", 200);
  const fs::path d = game_world("d", "D", 100);
  ScopedUnreadableFile unreadable_b(b / "db" / "000001.ldb");
  ScopedUnreadableFile unreadable_d(d / "db" / "000001.ldb");
  auto answer = save_all_work(app);
  ASSERT_FALSE(answer.ok());
  const std::string text = answer.error().text();
  const std::string head = "Saved 1, but 2 failed \u2014 B: ";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  // D was played last of the three, so it is queued last and its failure must close the text.
  // Checking the head for B and the tail for D pins the order without spelling out B's whole
  // message.
  const std::string tail = "; D: copying " + (d / "db" / "000001.ldb").string() + ": Permission denied";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  EXPECT_EQ(app.progress().back(), (ProgressPayload{1, 3, ""}));
}

TEST_F(SaveAllTest, TheRunningGameStopsItBeforeAnything) {
  game_world("a", "A", 300);
  // The old override has to end first. Assigning directly would build the new one while the old
  // still lives, and the old one's destructor would then run after the new constructor.
  processes.reset();
  processes = std::make_unique<ScopedProcessList>(std::vector<std::string>{"Minecraft.Windows.exe"});
  auto answer = save_all_work(app);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().text().find("Minecraft.Windows.exe"), std::string::npos);
  // The game check comes before the queue is built, so not even the closing event is sent.
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(library_size(), 0u);
}

}  // namespace
}  // namespace corvanel
