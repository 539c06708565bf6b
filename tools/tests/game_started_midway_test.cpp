// The game started while a command works on the game's folders, as the built tool runs it: the
// command is held at one of its calls (strace stops it there), the stand-in game (testing/
// fake_game.h) opens a world the game lists, and the command then goes on. Whatever the command
// had checked before, the world the game opened stays where the game has it, whole, and none of
// the game's writes fails.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "strace_stops.h"
#include "testing/ended_process.h"
#include "testing/fake_game.h"
#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/fingerprint.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;
using testing::TracedCall;
using testing::write_file;

constexpr const char* kGameRunning =
    "Minecraft is running (Minecraft.Windows.exe) \u2014 close the game before moving world data";
constexpr const char* kGameWrites = "db/000777.log";  // what the stand-in game writes into its world

std::string text_of(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits up to ten seconds for `ready`.
bool wait_for(const std::function<bool()>& ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class GameStartedMidway : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = testing::launcher_worlds_dir(folders);
  std::string gone = std::to_string(testing::ended_process());
  fs::path report = dir / "game-report.txt";

  std::vector<std::string> in_vault(std::vector<std::string> args) const {
    return testing::work_in(vault, std::move(args));
  }

  // `args` with the tool stopped (SIGSTOP) at `call`, while the game is started on `played`, and
  // then let go on; its strace log at `log`.
  ToolRun held_while_the_game_starts(const std::vector<std::string>& args, const TracedCall& call,
                                     const fs::path& played, const fs::path& log) {
    write_file(report, "");
    fs::remove(log);
    testing::ToolLaunch launch;
    launch.wrapper = testing::game_started_midway(played, report);
    launch.wrapper.insert(launch.wrapper.end(),
                          {"strace", "-f", "-qq", "-o", log.string(), "-e", "trace=" + call.syscall, "-e",
                           "inject=" + call.syscall + ":signal=SIGSTOP:when=" + std::to_string(call.nth)});
    launch.time_limit = std::chrono::seconds(60);
    testing::ToolProcess tool = testing::start_tool(in_vault(args), launch);
    const bool held = wait_for([&] { return text_of(log).find("--- stopped by SIGSTOP ---") != std::string::npos; });
    write_file(report.string() + ".start", "");
    const ToolRun run = testing::finish_tool(tool);
    EXPECT_TRUE(held) << "the command was never held at " << call.line;
    if (run.status == 125) ADD_FAILURE() << "the stand-in game did not start: " << run.err;
    return run;
  }
};

// A put-away held in its copy while the game starts and opens that world, and settlings of the
// tidy-up held at their steps while the game opens the leftover they settle (an earlier release's
// leftovers hold a level.dat at the top of the worlds folder, so the game lists them): the world
// stays in the game's list, whole. The put-away answers that the game runs, with the copy it made
// saved in the library and recorded as the game folder's.
TEST_F(GameStartedMidway, TheWorldTheGameOpenedStaysInItsList) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  if (const std::string why = testing::running_game_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const testing::LevelFields isle{.level_name = "Isle", .random_seed = 4};
  const std::string play_copy = ".corvanel-play." + gone + "-1.CN20260101-000000";
  // A status of a file of the world the game opens: the proof of a play copy compares each file.
  const auto stat_in = [](const TracedCall& call, const fs::path& played, const std::string& how) {
    return call.line.find(played.string() + "/") != std::string::npos && call.line.find(how) != std::string::npos &&
           call.line.find("S_IFREG") != std::string::npos;
  };
  enum class Which { First, Last };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string played;  // the folder in the worlds folder the game opens
    bool in_library;     // a library world holds what it holds, its record naming "G"
    std::string syscalls;
    std::function<bool(const TracedCall&, const fs::path& played)> hold_at;
    Which which;  // of the calls hold_at picks
    int status;
  };
  const std::vector<Case> cases = {
      {"a put-away, held as its copy's folder is flushed, every file copied", {"put_away", "G"}, "G", false, "fsync",
       [](const TracedCall& call, const fs::path&) { return call.line.find("/world.new>") != std::string::npos; },
       Which::First, 1},
      {"an earlier release's world set aside, held before it goes one level down", {"window_start"},
       ".corvanel-removing." + gone + "-1.G", true, "mkdir,mkdirat",
       [&](const TracedCall& call, const fs::path&) {
         return call.line.find(worlds.string() + "/.corvanel-removing.") != std::string::npos;
       },
       Which::First, 0},
      // The game's writes then make the copy differ from the library world, so it would be put back
      // under the folder name play meant for it.
      {"an earlier release's play copy, held before its proof", {"window_start"}, play_copy, true, "newfstatat",
       [&](const TracedCall& call, const fs::path& played) { return stat_in(call, played, "AT_SYMLINK_NOFOLLOW"); },
       Which::First, 0},
      // Every file compared by then, so the proof holds whatever the game writes meanwhile.
      {"an earlier release's play copy, held as its proof ends", {"window_start"}, play_copy, true, "newfstatat",
       [&](const TracedCall& call, const fs::path& played) { return stat_in(call, played, "AT_EMPTY_PATH"); },
       Which::Last, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path played = worlds / c.played;
    const auto write_fixture = [&] {
      fs::remove_all(vault);
      fs::remove_all(worlds);
      fs::create_directories(vault);
      testing::write_world_folder(played, isle);
      for (int i = 2; i < 6; ++i) write_file(played / "db" / ("00000" + std::to_string(i) + ".ldb"), "more");
      if (c.in_library) {
        const fs::path copy = testing::write_library_world(vault, "w1", isle, testing::meta_json("G"));
        fs::remove_all(copy);
        fs::copy(played, copy, fs::copy_options::recursive);
      }
    };

    // Where to hold it, from a run held nowhere.
    write_fixture();
    const fs::path dry_log = dir / "dry.log";
    testing::ToolLaunch traced;
    traced.wrapper = {"strace", "-f", "-qq", "-y", "-o", dry_log.string(), "-e", "trace=" + c.syscalls};
    const ToolRun dry = run_tool(in_vault(c.args), traced);
    ASSERT_EQ(dry.status, 0) << dry.err;
    const std::vector<TracedCall> calls = testing::read_traced_calls(dry_log);
    std::optional<TracedCall> hold;
    for (const TracedCall& call : calls) {
      if (c.hold_at(call, played) && (!hold || c.which == Which::Last)) hold = call;
    }
    ASSERT_TRUE(hold) << "no call to hold it at";
    // strace counts per thread: no other thread (the copy's) may come as far.
    std::map<std::string, int> per_thread;
    for (const TracedCall& call : calls) {
      if (call.syscall == hold->syscall && call.thread != hold->thread) ++per_thread[call.thread];
    }
    for (const auto& [thread, count] : per_thread) ASSERT_LT(count, hold->nth) << "thread " << thread;

    write_fixture();
    const testing::TreeSnapshot before = testing::snapshot_tree(played);
    const std::string content = world_fingerprint(played);
    const ToolRun held = held_while_the_game_starts(c.args, *hold, played, dir / "held.log");

    EXPECT_EQ(held.status, c.status) << held.err;
    if (c.status == 1) {
      EXPECT_EQ(held.err, std::string(kGameRunning) + "\n");
    }
    EXPECT_EQ(text_of(report), "") << "the game's writes failed";
    testing::TreeSnapshot after = testing::snapshot_tree(played);
    after.erase(kGameWrites);
    EXPECT_EQ(after, before) << "the world the game opened is not whole where the game has it";
    auto library = list_library_worlds(Vault{vault, {}});
    ASSERT_TRUE(library.ok()) << library.error().text();
    ASSERT_EQ(library->size(), 1u);
    EXPECT_EQ(library->front().origin_folder, std::optional<std::string>("G"));
    EXPECT_EQ(world_fingerprint(library->front().world), content);
  }
}

}  // namespace
}  // namespace corvanel
