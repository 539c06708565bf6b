// The vault move stopped at single system calls of the real program: the built tool runs
// `work set_vault_location` under strace, which kills it at one call or fails that call with EIO.
// After each stop, config.json must name a whole vault, nothing of either vault may be lost, and
// the next changing command (or the repeated move) must finish or undo what the move left.
//
// strace counts `when=N` per thread and per system call; with -P it counts only the calls that
// touch the named path (by name or by open file), so `when=1` stops the first such call of any
// thread, whichever thread the copy gave that file to.
#include <csignal>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/config_file.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_tool;
using testing::snapshot_tree;
using testing::TempDir;
using testing::ToolRun;
using testing::TreeSnapshot;
using testing::write_file;

constexpr int kKilled = 128 + SIGKILL;

// The names a move gives its own files and folders beside the vault's.
constexpr const char* kIncoming = ".corvanel-incoming";
constexpr const char* kRemovedLibrary = ".corvanel-removing-library";
constexpr const char* kMovedFromMarker = ".corvanel-moved-from";
constexpr const char* kLockFile = ".corvanel-lock";

// The tool run with `args` under strace -f with `options`.
ToolRun run_under_strace(const std::vector<std::string>& options, const std::vector<std::string>& args) {
  testing::ToolLaunch launch;
  launch.wrapper = {"strace", "-f", "-qq"};
  launch.wrapper.insert(launch.wrapper.end(), options.begin(), options.end());
  return run_tool(args, launch);
}

bool strace_can_trace() { return run_under_strace({"-o", "/dev/null"}, {"--help"}).status == 0; }

// In an strace log (-f -o), how many `syscall` calls one thread had made up to and including the
// first call of it that holds `needle` (or, with `after`, its first call after a line that holds
// it): the when=N that stops that call under the same options. 0 when there is none.
int nth_call(const fs::path& log, const std::string& syscall, const std::string& needle, bool after = false) {
  std::ifstream in(log);
  std::map<std::string, int> calls;  // by thread
  bool seen = false;
  for (std::string line; std::getline(in, line);) {
    // "{thread} {call}", the thread's number padded with spaces.
    const size_t space = line.find(' ');
    const size_t call = line.find_first_not_of(' ', space);
    if (call == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    const bool is_call = line.compare(call, syscall.size() + 1, syscall + "(") == 0;
    const bool holds = line.find(needle) != std::string::npos;
    if (is_call) ++calls[thread];
    if (is_call && (after ? seen : holds)) return calls[thread];
    seen = seen || holds;
  }
  return 0;
}

// The index of the first line of `log` that holds one of `needles`; the line count when none does.
size_t first_line_with(const fs::path& log, const std::vector<std::string>& needles) {
  std::ifstream in(log);
  size_t index = 0;
  for (std::string line; std::getline(in, line); ++index) {
    for (const std::string& needle : needles) {
      if (line.find(needle) != std::string::npos) return index;
    }
  }
  return index;
}

size_t last_line_with(const fs::path& log, const std::string& needle) {
  std::ifstream in(log);
  size_t index = 0, last = 0;
  for (std::string line; std::getline(in, line); ++index) {
    if (line.find(needle) != std::string::npos) last = index;
  }
  return last;
}

class StoppedMove : public ::testing::Test {
 public:
  TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path old_root = dir / "old";
  fs::path target = dir / "new";
  TreeSnapshot vault_content;  // the vault's own entries, as they were before the move

  void SetUp() override {
    if (!strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
    arrange();
  }

  // A fresh old vault, named by config.json, with a file of the player's beside it; no target.
  void arrange() {
    fs::remove_all(old_root);
    fs::remove_all(target);
    testing::write_library_world(old_root, "w1", {.level_name = "One"}, R"({"origin_folder":"One"})");
    testing::write_library_world(old_root, "w2", {.level_name = "Two"}, R"({"origin_folder":"Two"})");
    write_file(old_root / "backups" / "w1" / "20240101-000000.mcworld", "an archive");
    write_file(old_root / "exports" / "One.mcworld", "an export");
    write_file(old_root / "settings.json", "{\"snapshot_retention\": 2}");
    write_file(old_root / "notes.txt", "the player's own file");
    ASSERT_TRUE(set_vault_root(old_root).ok());
    vault_content = own_entries(old_root);
  }

  // What `root` holds besides the player's file and the vault lock.
  static TreeSnapshot own_entries(const fs::path& root) {
    TreeSnapshot tree = snapshot_tree(root);
    tree.erase("notes.txt");
    tree.erase(kLockFile);
    return tree;
  }

  // The move, plain or under strace with `options`.
  ToolRun move(const std::vector<std::string>& options = {}) {
    const std::vector<std::string> args = {"work", "set_vault_location", target.string()};
    return options.empty() ? run_tool(args) : run_under_strace(options, args);
  }

  // The move with the `nth` call of `syscall` that touches `path` stopped as `how` says.
  ToolRun move_stopped_at(const std::string& syscall, const fs::path& path, const std::string& how, int nth = 1) {
    return move({"-o", "/dev/null", "-P", path.string(), "-e", "trace=" + syscall, "-e",
                 "inject=" + syscall + ":" + how + ":when=" + std::to_string(nth)});
  }

  // A changing command: it fails (no game is installed) once it has opened the vault for change.
  static ToolRun next_changing_command() { return run_tool({"work", "save_to_vault", "One"}); }

  // The old vault in use, whole, and nothing of the move left at either place.
  void expect_old_vault_in_use() {
    EXPECT_EQ(load_config(), old_root);
    EXPECT_EQ(own_entries(old_root), vault_content);
    EXPECT_EQ(own_entries(target), TreeSnapshot{});
  }

  // The vault whole at the target and recorded there; only the player's file left at the old place.
  void expect_moved() {
    EXPECT_EQ(load_config(), target);
    EXPECT_EQ(own_entries(target), vault_content);
    EXPECT_EQ(own_entries(old_root), TreeSnapshot{});
    EXPECT_EQ(read_file(old_root / "notes.txt"), "the player's own file");
  }
};

TEST_F(StoppedMove, KilledWhilePlacingItsPiecesIsRedoneByTheRepeatedMove) {
  // Killed on the rename of library, the last piece: backups, exports and settings.json are in place.
  ToolRun killed = move_stopped_at("rename", target / kIncoming / "library", "signal=SIGKILL");
  ASSERT_EQ(killed.status, kKilled) << killed.err;
  EXPECT_TRUE(fs::is_directory(target / "exports"));
  EXPECT_FALSE(fs::exists(target / "library"));
  EXPECT_EQ(load_config(), old_root);
  EXPECT_EQ(own_entries(old_root).count("library/w1/world/level.dat"), 1u);

  const fs::path log = dir / "repeat.log";
  ToolRun repeat = move({"-y", "-o", log.string(), "-e", "trace=rename,unlink,unlinkat,rmdir"});
  ASSERT_EQ(repeat.status, 0) << repeat.err;
  EXPECT_EQ(repeat.out, "Moved 9 files to " + target.string() + "\n");
  expect_moved();

  // The old copy was touched only once config.json named the new one, after its last piece was placed.
  const size_t recorded = first_line_with(log, {"\"" + config_path()->string() + "\""});
  const size_t old_copy_touched =
      first_line_with(log, {(old_root / "library").string(), (old_root / "backups").string(),
                            (old_root / "exports").string(), (old_root / "settings.json").string()});
  EXPECT_LT(last_line_with(log, "rename(\"" + (target / kIncoming / "library").string() + "\""), recorded);
  EXPECT_LT(recorded, old_copy_touched);
}

// Killed once config.json names the new vault: the old folder holds part of its worlds.
TEST_F(StoppedMove, KilledWhileTakingTheOldCopyApartIsFinishedByTheNextCommand) {
  struct FollowUp {
    const char* name;
    ToolRun (*run)(StoppedMove&);
    int status;
    std::string out;
  };
  const FollowUp follow_ups[] = {
      {"a changing command", [](StoppedMove&) { return next_changing_command(); }, 1, ""},
      {"the repeated move", [](StoppedMove& t) { return t.move(); }, 0, "That is already where the vault lives\n"},
  };
  for (const FollowUp& follow_up : follow_ups) {
    SCOPED_TRACE(follow_up.name);
    arrange();
    const fs::path half_world = old_root / kRemovedLibrary / "w1" / "world";
    ToolRun killed = move_stopped_at("unlinkat", half_world, "signal=SIGKILL", 2);
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    EXPECT_EQ(load_config(), target);
    // The vault whole at its new place, still marked as the move's own.
    TreeSnapshot placed = own_entries(target);
    EXPECT_EQ(placed.erase(kMovedFromMarker), 1u);
    EXPECT_EQ(placed, vault_content);
    // The half world lies aside, where nothing takes the old folder for a vault.
    EXPECT_TRUE(fs::is_directory(half_world));
    EXPECT_FALSE(fs::exists(old_root / "library"));

    ToolRun next = follow_up.run(*this);
    EXPECT_EQ(next.status, follow_up.status) << next.err;
    EXPECT_EQ(next.out, follow_up.out);
    expect_moved();
  }
}

// A failed flush of anything the move copied or placed fails it before config.json names the
// target, and leaves the old vault whole and in use.
TEST_F(StoppedMove, AFailedFlushFailsTheMoveBeforeAnythingOldIsRemoved) {
  struct Case {
    fs::path file;
    int nth;
  };
  const fs::path incoming = target / kIncoming;
  const Case cases[] = {
      {incoming / "library" / "w1" / "world" / "db" / "000001.ldb", 1},
      {incoming / "library" / "w1" / "meta.json", 1},
      {incoming / "settings.json", 1},
      {incoming / "library" / "w2" / "world", 1},
      {incoming, 1},
      {target, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    arrange();
    ToolRun failed = move_stopped_at("fsync", c.file, "error=EIO", c.nth);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("could not write " + c.file.string() + " to disk: Input/output error"), std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.out, "");
    expect_old_vault_in_use();
  }

  // The flush of the target once its pieces are renamed in.
  arrange();
  const fs::path log = dir / "dry.log";
  const std::vector<std::string> watched = {"-P", target.string(), "-P", (incoming / "library").string()};
  std::vector<std::string> dry = {"-y", "-o", log.string(), "-e", "trace=fsync,rename"};
  dry.insert(dry.end(), watched.begin(), watched.end());
  ASSERT_EQ(move(dry).status, 0);
  const int nth = nth_call(log, "fsync", "rename(\"" + (incoming / "library").string() + "\"", true);
  ASSERT_GT(nth, 0);
  arrange();
  std::vector<std::string> options = {"-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=" + std::to_string(nth)};
  options.insert(options.end(), watched.begin(), watched.end());
  ToolRun failed = move(options);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("could not write " + target.string() + " to disk: Input/output error"), std::string::npos)
      << failed.err;
  expect_old_vault_in_use();
}

// A failed write of config.json fails the move with both vaults whole; the next command goes by
// what config.json names: the old vault when the rename failed, the new one when only the flush
// after it did.
TEST_F(StoppedMove, AFailedWriteOfConfigIsSettledByWhatItNames) {
  const fs::path config = *config_path();
  const std::string written = "writing " + config.string() + ": Input/output error";
  // -P does not match a rename's new name, so the rename is found by its number in a dry run.
  const fs::path log = dir / "dry.log";
  ASSERT_EQ(move({"-o", log.string(), "-e", "trace=rename"}).status, 0);
  const int nth = nth_call(log, "rename", "\"" + config.string() + "\"");
  ASSERT_GT(nth, 0);
  arrange();
  ToolRun failed = move({"-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:error=EIO:when=" + std::to_string(nth)});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find(written), std::string::npos) << failed.err;
  EXPECT_EQ(load_config(), old_root);
  EXPECT_EQ(next_changing_command().status, 1);
  expect_old_vault_in_use();

  arrange();
  failed = move_stopped_at("fsync", config.parent_path(), "error=EIO");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find(written), std::string::npos) << failed.err;
  EXPECT_EQ(own_entries(old_root).count("library/w1/world/level.dat"), 1u);
  EXPECT_EQ(own_entries(target).count("library/w1/world/level.dat"), 1u);
  const fs::path next_log = dir / "next.log";
  ToolRun next = run_under_strace({"-y", "-o", next_log.string(), "-e", "trace=rename,unlinkat"},
                                 {"work", "save_to_vault", "One"});
  EXPECT_EQ(next.status, 1);
  expect_moved();
  // config.json was written again before the old copy went.
  EXPECT_LT(first_line_with(next_log, {"\"" + config.string() + "\""}),
            first_line_with(next_log, {(old_root / "library").string()}));
}

TEST_F(StoppedMove, KilledWhileCopyingLeavesAnIncomingFolderThatTheNextCommandRemoves) {
  ToolRun killed = move_stopped_at("fsync", target / kIncoming / "library" / "w1" / "meta.json", "signal=SIGKILL");
  ASSERT_EQ(killed.status, kKilled) << killed.err;
  EXPECT_TRUE(fs::is_directory(target / kIncoming / "library"));
  EXPECT_EQ(next_changing_command().status, 1);
  expect_old_vault_in_use();
  EXPECT_FALSE(fs::exists(target / kIncoming));

  // The move then goes as if nothing had happened.
  ToolRun repeat = move();
  ASSERT_EQ(repeat.status, 0) << repeat.err;
  expect_moved();
}

}  // namespace
}  // namespace corvanel
