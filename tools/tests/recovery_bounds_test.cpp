// What the recovery of killed commands leaves alone, as the built tool runs it: a folder mounted
// inside a world, what a link in a run folder points at, a world the running game plays, and the
// half of a world set aside that it never makes whole for a proof, so the game never lists it.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "strace_stops.h"
#include "testing/ended_process.h"
#include "testing/fake_game.h"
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
using testing::ended_process;
using testing::entries_of;
using testing::run_tool;
using testing::ToolRun;
using testing::TracedCall;
using testing::write_file;

constexpr int kKilled = 128 + SIGKILL;

// What is made, written, renamed or removed in one folder (not below it) while this watches it, by
// inotify, so that a change undone before the end is seen too.
class FolderChanges {
 public:
  explicit FolderChanges(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, folder.c_str(),
                        IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                            IN_DELETE_SELF | IN_MOVE_SELF);
  }
  ~FolderChanges() { ::close(fd_); }
  FolderChanges(const FolderChanges&) = delete;
  FolderChanges& operator=(const FolderChanges&) = delete;

  // The names changed so far; the folder's own name is "."
  std::vector<std::string> seen() const {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        names.push_back(event->len > 0 ? std::string(event->name) : ".");
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

class RecoveryBounds : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedMountsUnder mounts{dir.path()};
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = testing::launcher_worlds_dir(folders);
  std::string gone = std::to_string(ended_process());

  std::vector<std::string> in_vault(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--vault", vault.string(), "work"});
    return args;
  }
  ToolRun work(const std::vector<std::string>& args) const { return run_tool(in_vault(args)); }
  ToolRun work(const std::vector<std::string>& args, const std::vector<std::string>& wrapper) const {
    testing::ToolLaunch launch;
    launch.wrapper = wrapper;
    launch.time_limit = std::chrono::seconds(60);
    return run_tool(in_vault(args), launch);
  }
  // The tool under strace -f with `options`.
  static std::vector<std::string> traced(const std::vector<std::string>& options, const fs::path& log = "/dev/null") {
    std::vector<std::string> wrapper = {"strace", "-f", "-qq", "-o", log.string()};
    wrapper.insert(wrapper.end(), options.begin(), options.end());
    return wrapper;
  }

  // `put_away G` killed right after it set the world aside (at the flush of the worlds folder that
  // follows), and where the world then lies.
  fs::path put_away_killed_after_set_aside() const {
    const ToolRun killed = work({"put_away", "G"}, traced({"-P", worlds.string(), "-e", "trace=fsync", "-e",
                                                          "inject=fsync:signal=SIGKILL:when=1"}));
    EXPECT_EQ(killed.status, kKilled) << killed.err;
    for (const fs::path& entry : entries_of(worlds)) {
      if (entry.filename().string().starts_with(".corvanel-removing.")) return entry / "G";
    }
    ADD_FAILURE() << "no world set aside";
    return {};
  }

  fs::path library_world() const {
    auto library = list_library_worlds(Vault{vault, {}});
    return library.ok() && library->size() == 1 ? library->front().world : fs::path();
  }
};

// A player shares one pack folder between worlds by a bind mount of ~/shared-pack at a world's
// resource_packs/shared: the same file system, so only the mount tells it from the world's own.
class MountInsideAWorld : public RecoveryBounds {
 protected:
  fs::path shared = folders.home() / "shared-pack";

  void SetUp() override {
    for (const char* name : {"manifest.json", "pack_icon.png", "textures.json"}) write_file(shared / name, name);
    testing::write_world_folder(worlds / "G", {.level_name = "Isle"}, "chunk");
    fs::create_directories(worlds / "G" / "resource_packs" / "shared");
  }
};

TEST_F(MountInsideAWorld, APutAwayOfTheWorldIsRefusedBeforeAnythingIsCopied) {
  const fs::path mount_point = worlds / "G" / "resource_packs" / "shared";
  if (const std::string why = testing::bind_mount(shared, mount_point); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  const testing::TreeSnapshot pack = testing::snapshot_tree(shared);
  ASSERT_EQ(pack.size(), 3u);
  const std::string content = world_fingerprint(worlds / "G");

  const ToolRun put = work({"put_away", "G"});
  EXPECT_EQ(put.status, 1) << put.out;
  EXPECT_NE(put.err.find(mount_point.string()), std::string::npos) << put.err;
  auto library = list_library_worlds(Vault{vault, {}});
  ASSERT_TRUE(library.ok());
  EXPECT_TRUE(library->empty()) << "a library world was made of it";
  EXPECT_EQ(testing::snapshot_tree(shared), pack);
  for (const fs::path& entry : entries_of(worlds)) {
    EXPECT_FALSE(entry.filename().string().starts_with(".corvanel-")) << entry << " is left in the worlds folder";
  }
  EXPECT_EQ(world_fingerprint(worlds / "G"), content);
}

TEST_F(MountInsideAWorld, TheRecoveryOfAPutAwayLeavesAFolderMountedInTheAsideAlone) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  for (const fs::path& file : entries_of(shared)) {
    fs::copy_file(file, worlds / "G" / "resource_packs" / "shared" / file.filename());
  }
  const std::string content = world_fingerprint(worlds / "G");
  const fs::path aside = put_away_killed_after_set_aside();
  ASSERT_FALSE(aside.empty());
  if (const std::string why = testing::bind_mount(shared, aside / "resource_packs" / "shared"); !why.empty()) {
    GTEST_SKIP() << "no folder can be mounted here (" << why << ")";
  }
  const testing::TreeSnapshot pack = testing::snapshot_tree(shared);
  ASSERT_EQ(pack.size(), 3u);
  ASSERT_EQ(world_fingerprint(library_world()), content);

  work({"window_start"});
  EXPECT_EQ(testing::snapshot_tree(shared), pack);
  EXPECT_EQ(world_fingerprint(library_world()), content);
}

// A killed put-away's world set aside, replaced by a link: the recovery neither reads through it
// for temporaries of its own nor writes through it for a proof.
TEST_F(RecoveryBounds, ALinkInARunFolderIsNeverFollowed) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* what;
    bool to_the_library;  // else to a folder of the player's
  };
  for (const Case c : {Case{"a link to the player's home", false}, Case{"a link to the library's own copy", true}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(vault);
    fs::remove_all(worlds);
    testing::write_world_folder(worlds / "G", {.level_name = "Isle"}, "chunk");
    const fs::path home = dir / "player-home";
    fs::remove_all(home);
    write_file(home / "notes.txt", "my notes");
    write_file(home / ".notes.txt.1-0.tmp", "an editor's backup of them");  // named as the store names its temporaries
    write_file(home / "photo.jpg", "a photo");

    const fs::path aside = put_away_killed_after_set_aside();
    ASSERT_FALSE(aside.empty());
    const fs::path copy = library_world();
    ASSERT_FALSE(copy.empty());
    const std::string library_content = world_fingerprint(copy);
    fs::remove_all(aside);
    fs::create_directory_symlink(c.to_the_library ? copy : home, aside);
    const testing::TreeSnapshot before = testing::snapshot_tree(home);
    const FolderChanges changes(home);

    work({"window_start"});
    EXPECT_EQ(world_fingerprint(copy), library_content);
    EXPECT_EQ(testing::snapshot_tree(home), before);
    EXPECT_EQ(changes.seen(), std::vector<std::string>{}) << "the recovery changed these in the player's folder";
  }
}

// The running game is a stand-in in a process namespace of its own (testing/fake_game.h), playing
// an earlier release's leftover that it lists: such a folder holds a level.dat at the top of the
// worlds folder, so the player may have opened it.
TEST_F(RecoveryBounds, WhileTheGamePlaysALeftoverTheRecoveryLeavesItWhereItIs) {
  if (const std::string why = testing::running_game_unavailable(); !why.empty()) GTEST_SKIP() << why;
  struct Leftover {
    const char* what;
    std::string name;
  };
  struct Command {
    const char* what;
    std::vector<std::string> args;
  };
  for (const Leftover& leftover : {Leftover{"a world set aside", ".corvanel-removing." + gone + "-1.G"},
                                   Leftover{"a play copy", ".corvanel-play." + gone + "-1.CN20260101-000000"}}) {
    for (const Command& command : {Command{"a back up of another world", {"back_up", "w2"}},
                                   Command{"the window's start", {"window_start"}}}) {
      SCOPED_TRACE(std::string(leftover.what) + ", " + command.what);
      fs::remove_all(vault);
      fs::remove_all(worlds);
      testing::write_library_world(vault, "w2", {.level_name = "Other"}, testing::meta_json(std::nullopt));
      const fs::path played = worlds / leftover.name;
      testing::write_world_folder(played, {.level_name = "Isle"}, "chunk");
      const fs::path report = dir / "game-report.txt";
      write_file(report, "");

      const ToolRun beside = work(command.args, testing::beside_running_game(played, report));
      EXPECT_EQ(beside.status, 0) << beside.err;
      EXPECT_TRUE(fs::is_regular_file(played / "level.dat")) << "the leftover the game plays was moved";
      EXPECT_EQ(testing::read_file(report), "");

      const ToolRun closed = work(command.args);
      EXPECT_EQ(closed.status, 0) << closed.err;
      EXPECT_FALSE(fs::exists(played)) << "the leftover is still under its hidden name once the game closed";
    }
  }
}

// An earlier release's put-away cut short while it took its world apart: level.dat and 10 of the
// 20 db files gone from the world set aside, whose recorded copy is whole in the library.
class HalfWorldSetAside : public RecoveryBounds {
 protected:
  std::string whole;  // the library world's fingerprint

  void write_fixture() {
    fs::remove_all(vault);
    fs::remove_all(worlds);
    fs::create_directories(worlds);
    const fs::path world = testing::write_library_world(vault, "w1", {.level_name = "Isle"}, testing::meta_json("G"));
    const fs::path aside = worlds / (".corvanel-removing." + gone + "-3.G");
    for (int i = 2; i <= 20; ++i) {
      const std::string name = (i < 10 ? "00000" : "0000") + std::to_string(i) + ".ldb";
      write_file(world / "db" / name, "chunk " + std::to_string(i));
      if (i > 10) write_file(aside / "db" / name, "chunk " + std::to_string(i));
    }
    whole = world_fingerprint(world);
  }

  // Every folder at the top of the worlds folder that the game lists (one holding a level.dat).
  void expect_only_whole_worlds_listed(const std::string& when) const {
    for (const fs::path& entry : entries_of(worlds)) {
      if (fs::is_regular_file(entry / "level.dat")) {
        EXPECT_EQ(world_fingerprint(entry), whole) << entry << " is listed by the game " << when;
      }
    }
  }

  // The recovery, under strace with `options`, then the next one without it; the first one's status.
  int recover_stopped(const std::vector<std::string>& options, const std::string& what) {
    SCOPED_TRACE(what);
    write_fixture();
    const ToolRun stopped = work({"window_start"}, traced(options));
    expect_only_whole_worlds_listed("after the stopped recovery");
    const ToolRun next = work({"window_start"});
    EXPECT_EQ(next.status, 0) << next.err;
    expect_only_whole_worlds_listed("after the next one");
    return stopped.status;
  }
};

TEST_F(HalfWorldSetAside, NoStopOfItsRecoveryMakesItAWorldTheGameLists) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  int killed = 0;
  for (const std::string syscall : {"rename", "renameat", "renameat2", "unlink", "unlinkat"}) {
    for (int nth = 1; nth <= 40; ++nth) {
      const std::string when = std::to_string(nth);
      const int status = recover_stopped(
          {"-e", "trace=" + syscall, "-e", "inject=" + syscall + ":signal=SIGKILL:when=" + when},
          "killed at " + syscall + " " + when);
      if (status != kKilled) break;  // it ran through
      ++killed;
    }
  }
  EXPECT_GT(killed, 0) << "the recovery was never stopped";

  // Which calls open a file for writing, and which unlink a level.dat, from a run stopped nowhere.
  write_fixture();
  const fs::path log = dir / "dry.log";
  ASSERT_EQ(work({"window_start"}, traced({"-e", "trace=openat,unlink,unlinkat"}, log)).status, 0);
  const std::vector<TracedCall> calls = testing::read_traced_calls(log);
  for (const TracedCall& call : calls) {
    if (call.syscall != "openat") continue;
    if (call.line.find("O_WRONLY") == std::string::npos && call.line.find("O_RDWR") == std::string::npos &&
        call.line.find("O_CREAT") == std::string::npos) {
      continue;
    }
    (void)recover_stopped(
        {"-e", "trace=openat", "-e", "inject=openat:signal=SIGKILL:when=" + std::to_string(call.nth)},
        "killed at " + call.line);
  }
  // A recovery that unlinks no level.dat leaves nothing for this case to fail.
  const std::optional<TracedCall> unlink_level_dat = testing::first_call(calls, [](const TracedCall& call) {
    return call.syscall.starts_with("unlink") && call.line.find("level.dat\"") != std::string::npos;
  });
  if (unlink_level_dat) {
    const std::string& syscall = unlink_level_dat->syscall;
    const std::string when = std::to_string(unlink_level_dat->nth);
    (void)recover_stopped({"-e", "trace=" + syscall, "-e", "inject=" + syscall + ":error=EIO:when=" + when},
                          "failed with EIO at " + unlink_level_dat->line);
  }
}

}  // namespace
}  // namespace corvanel
