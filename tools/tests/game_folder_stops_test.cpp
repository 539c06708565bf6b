// Put away and play stopped part-way, as the built tool runs them under strace, then what a player
// or another program does next: nothing set aside or staged is ever a world the game lists, a
// world played after its put-away was stopped comes back with that play, and a run's folders are
// left alone while it lives, whatever process namespace the tidy-up of another run is in.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "strace_stops.h"
#include "testing/game_fixtures.h"
#include "testing/private_mounts.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/fingerprint.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::run_tool;
using testing::ToolRun;
using testing::write_file;

constexpr int kKilled = 128 + SIGKILL;

bool starts_with(const fs::path& path, const std::string& prefix) {
  return path.filename().string().starts_with(prefix);
}

// Whether `folder` or a folder in it holds a level.dat.
bool has_level_dat_within(const fs::path& folder) {
  if (fs::exists(folder / "level.dat")) return true;
  for (const fs::path& entry : entries_of(folder)) {
    if (fs::exists(entry / "level.dat")) return true;
  }
  return false;
}

// Waits up to ten seconds for `ready`.
bool wait_for(const std::function<bool()>& ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class StoppedGameMove : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = testing::launcher_worlds_dir(folders);

  static std::vector<std::string> in_vault(const fs::path& root, std::vector<std::string> args) {
    args.insert(args.begin(), {"--vault", root.string(), "work"});
    return args;
  }
  ToolRun work(std::vector<std::string> args) const { return run_tool(in_vault(vault, std::move(args))); }

  // The tool with `args` under strace -f with `options`.
  testing::ToolLaunch traced(const std::vector<std::string>& options) const {
    testing::ToolLaunch launch;
    launch.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null"};
    launch.wrapper.insert(launch.wrapper.end(), options.begin(), options.end());
    launch.time_limit = std::chrono::seconds(60);
    return launch;
  }

  // The options that stop the first flush of the worlds folder, which follows the put-away's
  // rename of the game folder aside, as `how` says.
  std::vector<std::string> at_flush_of_worlds(const std::string& how) const {
    return {"-P", worlds.string(), "-e", "trace=fsync", "-e", "inject=fsync:" + how + ":when=1"};
  }

  // The game folder `folder` as a stopped put-away left it set aside; empty when there is none.
  fs::path set_aside(const std::string& folder) const {
    for (const fs::path& entry : entries_of(worlds)) {
      if (!starts_with(entry, ".corvanel-removing.")) continue;
      return fs::exists(entry / "level.dat") ? entry : entry / folder;  // the earlier layout, or the nested one
    }
    return {};
  }

  std::optional<std::string> recorded_folder() const {
    auto library = list_library_worlds(Vault{vault, {}});
    if (!library.ok() || library->size() != 1) return "(not one library world)";
    return library->front().origin_folder;
  }

  // A library world with most of its files after level.dat in walk order, as a world has its packs.
  fs::path write_library_world() const {
    const fs::path world = testing::write_library_world(vault, "w1", {.level_name = "Isle"}, R"({"origin":"local"})");
    write_file(world / "levelname.txt", "Isle");
    for (int i = 0; i < 12; ++i) write_file(world / "resource_packs" / "p" / (std::to_string(i) + ".json"), "{}");
    write_file(world / "world_icon.jpeg", "an icon");
    return world;
  }

  void write_game_world(const std::string& folder) const {
    testing::write_world_folder(worlds / folder, {.level_name = "Isle", .random_seed = 4}, "chunk");
    for (int i = 2; i < 6; ++i) write_file(worlds / folder / "db" / ("00000" + std::to_string(i) + ".ldb"), "more");
  }
};

// Killed right after it set the world aside, with the world saved: the next changing command
// finishes the put-away when the aside holds what the vault holds, and otherwise, when the player
// played it since, puts it back under its own name with that play in it, also when the killed
// run's process id has since been given to another process.
TEST_F(StoppedGameMove, AWorldPlayedAfterItsPutAwayWasKilledComesBackWithThatPlay) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* what;
    bool played;
    bool id_taken;  // another process now has the killed run's id
  };
  for (const Case c : {Case{"not played", false, false}, Case{"played", true, false},
                       Case{"played, its run's id taken by another process", true, true}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(vault);
    fs::remove_all(worlds);
    write_game_world("G");
    const ToolRun killed = run_tool(in_vault(vault, {"put_away", "G"}), traced(at_flush_of_worlds("signal=SIGKILL")));
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    const fs::path aside = set_aside("G");
    ASSERT_TRUE(fs::is_regular_file(aside / "level.dat"));
    if (c.played) write_file(aside / "db" / "000099.ldb", "two hours of play");
    if (c.id_taken) {
      // ".corvanel-removing.{pid}-{n}...", the pid now this test's own.
      const fs::path folder = aside.parent_path() == worlds ? aside : aside.parent_path();
      const std::string name = folder.filename().string();
      const size_t digits = std::string(".corvanel-removing.").size();
      fs::rename(folder, worlds / (name.substr(0, digits) + std::to_string(::getpid()) + name.substr(name.find('-', digits))));
    }

    const ToolRun next = work({"save_to_vault", "Other"});
    EXPECT_EQ(next.status, 1) << next.err;
    if (c.played) {
      EXPECT_EQ(entries_of(worlds), std::vector<fs::path>{worlds / "G"});
      EXPECT_TRUE(fs::is_regular_file(worlds / "G" / "level.dat"));
      EXPECT_TRUE(fs::exists(worlds / "G" / "db" / "000099.ldb"));
      EXPECT_EQ(recorded_folder(), "G");
    } else {
      EXPECT_EQ(entries_of(worlds), std::vector<fs::path>{});
      EXPECT_EQ(recorded_folder(), std::nullopt);
    }
  }
}

TEST_F(StoppedGameMove, AFolderWithALongNameIsPutAway) {
  const std::string folder(230, 'L');
  write_game_world(folder);
  const ToolRun put = work({"put_away", folder});
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(put.out, "\"Isle\" is in the vault and out of Minecraft's list\n");
  EXPECT_EQ(entries_of(worlds), std::vector<fs::path>{});
  EXPECT_EQ(recorded_folder(), std::nullopt);
}

// Another program (one that knows no run folder's lock) puts the world back while it is set
// aside: the put-away does not answer success, and the world stays the game's, recorded so.
TEST_F(StoppedGameMove, APutAwayWhoseWorldWasPutBackMeanwhileFails) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  write_game_world("G");
  const std::string content = world_fingerprint(worlds / "G");
  testing::ToolProcess put =
      testing::start_tool(in_vault(vault, {"put_away", "G"}), traced(at_flush_of_worlds("delay_exit=2000000")));
  const bool moved = wait_for([&] {
    const fs::path aside = set_aside("G");
    if (aside.empty() || !fs::is_regular_file(aside / "level.dat")) return false;
    std::error_code ec;
    fs::rename(aside, worlds / "G", ec);
    return !ec;
  });
  const ToolRun answered = testing::finish_tool(put);
  ASSERT_TRUE(moved);
  EXPECT_EQ(answered.status, 1) << answered.out;
  EXPECT_EQ(answered.err, "removing source " + (worlds / "G").string() + ": another program moved it meanwhile, so it was not put away\n");
  EXPECT_EQ(world_fingerprint(worlds / "G"), content);
  EXPECT_EQ(entries_of(worlds), std::vector<fs::path>{worlds / "G"});
  EXPECT_EQ(recorded_folder(), "G");
}

// Killed as each file of its copy is written, and at each flush, into a worlds folder that is a
// file system of its own, so the copy is staged inside it: no folder of the worlds folder holding
// a level.dat is ever a partial world, and the next command takes away what the copy left.
TEST_F(StoppedGameMove, APlayKilledMidCopyLeavesNoHalfWorldTheGameLists) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  if (const std::string why = testing::mount_small_tmpfs(worlds, "8m"); !why.empty()) {
    GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{worlds};
  const fs::path library_world = write_library_world();
  const std::string whole = world_fingerprint(library_world);
  bool stopped_mid_copy = false;
  // sync_file_range follows each file's copy; a thread counts its own calls.
  for (const std::string syscall : {"sync_file_range", "fsync"}) {
    for (int nth = 1; nth <= 20; ++nth) {
      SCOPED_TRACE("killed at " + syscall + " " + std::to_string(nth));
      for (const fs::path& entry : entries_of(worlds)) fs::remove_all(entry);
      const ToolRun killed =
          run_tool(in_vault(vault, {"play", "w1"}),
                   traced({"-e", "trace=" + syscall, "-e", "inject=" + syscall + ":signal=SIGKILL:when=" + std::to_string(nth)}));
      if (killed.status != kKilled) break;  // it had finished
      for (const fs::path& entry : entries_of(worlds)) {
        if (fs::exists(entry / "level.dat")) {
          EXPECT_EQ(world_fingerprint(entry), whole) << entry << " is listed by the game";
        }
        stopped_mid_copy = stopped_mid_copy || starts_with(entry, ".corvanel-play.");
      }
      EXPECT_EQ(work({"save_to_vault", "Other"}).status, 1);
      for (const fs::path& entry : entries_of(worlds)) EXPECT_FALSE(starts_with(entry, ".corvanel-")) << entry;
    }
  }
  EXPECT_TRUE(stopped_mid_copy);
}

// A run of another vault in another process namespace, which cannot see the play's process,
// tidies the game folders while the play copies: it leaves the play's staged copy alone.
TEST_F(StoppedGameMove, ATidyUpInAnotherProcessNamespaceLeavesAPlaysCopy) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  testing::ToolLaunch elsewhere;
  elsewhere.wrapper = {"unshare", "--pid", "--fork"};
  if (::geteuid() != 0) elsewhere.wrapper.insert(elsewhere.wrapper.begin() + 1, {"--user", "--map-root-user"});
  if (run_tool({"--help"}, elsewhere).status != 0) GTEST_SKIP() << "no process namespace can be made here";

  const fs::path library_world = write_library_world();
  // The play waits three seconds before it renames its whole copy in, while the other run tidies.
  testing::ToolProcess play = testing::start_tool(
      in_vault(vault, {"play", "w1"}), traced({"-e", "trace=renameat2", "-e", "inject=renameat2:delay_enter=3000000:when=1"}));
  const bool staging = wait_for([&] {
    for (const fs::path& entry : entries_of(worlds.parent_path())) {
      if (starts_with(entry, ".corvanel-play.") && has_level_dat_within(entry)) return true;
    }
    return false;
  });
  const ToolRun other = run_tool(in_vault(dir / "other-vault", {"save_to_vault", "Other"}), elsewhere);
  const ToolRun played = testing::finish_tool(play);
  ASSERT_TRUE(staging);
  EXPECT_EQ(other.status, 1) << other.err;
  ASSERT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, "\"Isle\" is ready to play in Minecraft\n");
  const std::vector<fs::path> in_game = entries_of(worlds);
  ASSERT_EQ(in_game.size(), 1u);
  EXPECT_EQ(world_fingerprint(in_game[0]), world_fingerprint(library_world));
}

}  // namespace
}  // namespace corvanel
