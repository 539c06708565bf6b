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
#include "testing/private_mounts.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/library.h"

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
constexpr const char* kMovedFromMarker = ".corvanel-moved-from";
constexpr const char* kMovingToRecord = ".corvanel-moving-to";
constexpr const char* kMovedToRecord = ".corvanel-moved-to";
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
    // A listing completes the records, as the first one of a player's vault did long ago: the
    // settling of a move lists worlds to compare them, and its write-backs then change nothing.
    ASSERT_TRUE(list_library_worlds(Vault{old_root, {}}).ok());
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
  ToolRun move(const std::vector<std::string>& options = {}) { return move_to(target, options); }
  static ToolRun move_to(const fs::path& where, const std::vector<std::string>& options = {}) {
    const std::vector<std::string> args = {"work", "set_vault_location", where.string()};
    return options.empty() ? run_tool(args) : run_under_strace(options, args);
  }

  // The move with the `nth` call of `syscall` that touches `path` stopped as `how` says.
  ToolRun move_stopped_at(const std::string& syscall, const fs::path& path, const std::string& how, int nth = 1) {
    return move({"-o", "/dev/null", "-P", path.string(), "-e", "trace=" + syscall, "-e",
                 "inject=" + syscall + ":" + how + ":when=" + std::to_string(nth)});
  }

  // A changing command: it fails (no game is installed) once it has opened the vault for change.
  static ToolRun next_changing_command() { return run_tool({"work", "save_to_vault", "One"}); }

  // A world the old vault never held, saved into the vault at `root` by the tool as a player's
  // script would (`--vault`); its fingerprint.
  std::string save_new_world_into(const fs::path& root) {
    const fs::path world = dir / "scratch" / "Three";
    fs::remove_all(dir / "scratch");
    testing::write_world_folder(world, {.level_name = "Three"}, "three's own chunks");
    auto archive = write_snapshot(dir / "scratch", "three", world, "Three");
    EXPECT_TRUE(archive.ok());
    const ToolRun imported = run_tool({"--vault", root.string(), "work", "import", archive->string()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    return world_fingerprint(world);
  }

  // True when a world of `root`'s library holds the content `fingerprint` names.
  static bool library_holds(const fs::path& root, const std::string& fingerprint) {
    std::error_code ec;
    for (fs::directory_iterator it(root / "library", ec), end; !ec && it != end; it.increment(ec)) {
      if (world_fingerprint(it->path() / "world") == fingerprint) return true;
    }
    return false;
  }

  // The move stopped by a kill at a call of `syscall` after the old library is renamed: the
  // first one after it touching `watched` paths (all of them when none), or `later` calls on.
  ToolRun move_killed_after_the_old_library_is_renamed(const std::string& syscall, const std::vector<fs::path>& watched,
                                                       int later = 0) {
    std::vector<std::string> filter;
    for (const fs::path& path : watched) filter.insert(filter.end(), {"-P", path.string()});
    if (!watched.empty()) filter.insert(filter.end(), {"-P", (old_root / "library").string()});
    const fs::path log = dir / "dry.log";
    std::vector<std::string> dry = {"-y", "-o", log.string(), "-e", "trace=" + syscall + ",rename"};
    dry.insert(dry.end(), filter.begin(), filter.end());
    EXPECT_EQ(move(dry).status, 0);
    const int nth = nth_call(log, syscall, "rename(\"" + (old_root / "library").string() + "\"", true);
    EXPECT_GT(nth, 0);
    arrange();
    std::vector<std::string> options = {"-o", "/dev/null", "-e", "trace=" + syscall + ",rename", "-e",
                                        "inject=" + syscall + ":signal=SIGKILL:when=" + std::to_string(nth + later)};
    options.insert(options.end(), filter.begin(), filter.end());
    return move(options);
  }

  // The old vault in use, whole, and nothing of the move left at either place.
  void expect_old_vault_in_use() {
    EXPECT_EQ(load_config(), old_root);
    EXPECT_EQ(own_entries(old_root), vault_content);
    EXPECT_EQ(own_entries(target), TreeSnapshot{});
  }

  // The old vault whole and in use beside `other`, which keeps the world `fingerprint` names as a
  // vault of its own, without the move's notes.
  void expect_old_vault_in_use_beside(const fs::path& other, const std::string& fingerprint) {
    EXPECT_EQ(load_config(), old_root);
    EXPECT_EQ(own_entries(old_root), vault_content);
    EXPECT_TRUE(library_holds(other, fingerprint));
    EXPECT_FALSE(fs::exists(other / kMovedFromMarker));
  }

  // The same, with the vault whole at the target and in use.
  void expect_new_vault_in_use_beside(const fs::path& other, const std::string& fingerprint) {
    EXPECT_EQ(load_config(), target);
    EXPECT_EQ(own_entries(target), vault_content);
    EXPECT_TRUE(library_holds(other, fingerprint));
    EXPECT_FALSE(fs::exists(other / kMovingToRecord));
    EXPECT_FALSE(fs::exists(other / kMovedToRecord));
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

// Killed once config.json names the new vault, while the old copy is taken apart: its library is
// gone from where a listing looks, whole or part-way removed.
TEST_F(StoppedMove, KilledWhileTakingTheOldCopyApartIsFinishedByTheNextCommand) {
  struct Kill {
    const char* name;
    ToolRun (*run)(StoppedMove&);
  };
  const Kill kills[] = {
      {"once its library is renamed",
       [](StoppedMove& t) { return t.move_killed_after_the_old_library_is_renamed("fsync", {t.old_root}); }},
      {"part-way through removing its library",
       [](StoppedMove& t) { return t.move_killed_after_the_old_library_is_renamed("unlinkat", {}, 1); }},
  };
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
  for (const Kill& kill : kills) {
    for (const FollowUp& follow_up : follow_ups) {
      SCOPED_TRACE(std::string(kill.name) + ", then " + follow_up.name);
      arrange();
      ToolRun killed = kill.run(*this);
      ASSERT_EQ(killed.status, kKilled) << killed.err;
      EXPECT_EQ(load_config(), target);
      // The vault whole at its new place, still marked as the move's own.
      TreeSnapshot placed = own_entries(target);
      EXPECT_EQ(placed.erase(kMovedFromMarker), 1u);
      EXPECT_EQ(placed, vault_content);
      // Nothing takes the old folder for a vault any more.
      EXPECT_FALSE(fs::exists(old_root / "library"));

      ToolRun next = follow_up.run(*this);
      EXPECT_EQ(next.status, follow_up.status) << next.err;
      EXPECT_EQ(next.out, follow_up.out);
      expect_moved();
    }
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
    // The incoming folder is the move's own, so a flush in it is answered as the move.
    const std::string answer = c.file == target ? "could not write " + c.file.string() + " to disk: Input/output error"
                                                : "moving " + old_root.string() + " to " + target.string() +
                                                      ": Input/output error";
    EXPECT_NE(failed.err.find(answer), std::string::npos) << failed.err;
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
  // That flush is the emptied incoming folder's removal, answered as the move.
  EXPECT_NE(failed.err.find("\nmoving " + old_root.string() + " to " + target.string() + ": Input/output error\n"),
            std::string::npos)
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

// A move undone, because it failed or because it was killed and the next command settled it,
// leaves nothing of the store's in the folder the player picked: one it made goes with the folders
// it made above it, one that was there stays, empty.
TEST_F(StoppedMove, AnUndoneMoveLeavesNothingOfTheStoresInThePickedFolder) {
  struct Case {
    const char* name;
    bool picked_was_there;
    const char* how;  // the stop at the copy's first file
  };
  const Case cases[] = {
      {"made by the move, the move failed", false, "error=ENOSPC"},
      {"made by the move, the move killed", false, "signal=SIGKILL"},
      {"there before, the move failed", true, "error=ENOSPC"},
      {"there before, the move killed", true, "signal=SIGKILL"},
  };
  const fs::path above = dir / "picked";
  target = above / "vault";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrange();
    fs::remove_all(above);
    if (c.picked_was_there) fs::create_directories(target);
    const ToolRun stopped = move_stopped_at("fsync", target / kIncoming / "library" / "w1" / "meta.json", c.how);
    EXPECT_NE(stopped.status, 0) << stopped.err;
    if (stopped.status == kKilled) {
      EXPECT_EQ(next_changing_command().status, 1);
    } else {
      EXPECT_NE(stopped.err.find("No space left on device"), std::string::npos) << stopped.err;
    }
    EXPECT_EQ(load_config(), old_root);
    EXPECT_EQ(own_entries(old_root), vault_content);
    if (c.picked_was_there || stopped.status == kKilled) {
      // A killed move's settling cannot tell whether the folder was there before, so it stays.
      EXPECT_EQ(testing::entries_of(target), std::vector<fs::path>{});
    } else {
      EXPECT_FALSE(fs::exists(above));
    }
  }
}

// Killed while copying, once the library is wholly in the incoming folder; then the old vault's
// world loses its level.dat (disk damage). The copy never verified holds the only whole one: the
// next command keeps it there, and a later move into that folder is refused, naming it.
TEST_F(StoppedMove, KilledWhileCopyingKeepsTheOnlyWholeCopyOfADamagedWorld) {
  const std::string one = world_fingerprint(old_root / "library" / "w1" / "world");
  ToolRun killed = move_stopped_at("fsync", target / kIncoming / "settings.json", "signal=SIGKILL");
  ASSERT_EQ(killed.status, kKilled) << killed.err;
  ASSERT_FALSE(fs::exists(target / kMovedFromMarker));
  fs::remove(old_root / "library" / "w1" / "world" / "level.dat");
  TreeSnapshot damaged = own_entries(old_root);
  ASSERT_EQ(damaged.erase(kMovingToRecord), 1u);

  EXPECT_EQ(next_changing_command().status, 1);
  EXPECT_TRUE(library_holds(target / kIncoming, one));
  // What the old vault holds whole went with the rest of the move's staging.
  EXPECT_FALSE(fs::exists(target / kIncoming / "library" / "w2"));
  EXPECT_FALSE(fs::exists(target / kIncoming / "backups"));
  // The old vault is in force and as the damage left it, without the move's record.
  EXPECT_EQ(load_config(), old_root);
  EXPECT_EQ(own_entries(old_root), damaged);

  ToolRun repeat = move();
  EXPECT_EQ(repeat.status, 1);
  EXPECT_NE(repeat.err.find(target.string() + " is not empty: " + (target / kIncoming).string() +
                            " holds a copy an earlier move left, which this vault does not hold whole"),
            std::string::npos)
      << repeat.err;
  EXPECT_TRUE(library_holds(target / kIncoming, one));
  EXPECT_EQ(load_config(), old_root);
  EXPECT_EQ(own_entries(old_root), damaged);
}

// Killed on the rename of the first piece out of the incoming folder, then finished by hand: the
// player points config.json at the target. The next command places what the move verified before
// anything of the old copy goes.
TEST_F(StoppedMove, KilledWhilePlacingTheFirstPieceAndFinishedByHandLosesNoWorld) {
  ToolRun killed = move_stopped_at("rename", target / kIncoming / "backups", "signal=SIGKILL");
  ASSERT_EQ(killed.status, kKilled) << killed.err;
  ASSERT_TRUE(fs::is_directory(target / kIncoming / "library"));
  ASSERT_TRUE(set_vault_root(target).ok());
  EXPECT_EQ(next_changing_command().status, 1);
  expect_moved();
}

// A world saved, after a kill, into the folder of the move that does not hold the vault in force
// stays there: what that folder holds and the other lacks is never removed with the move's copy.
TEST_F(StoppedMove, AWorldSavedIntoTheOtherFolderOfAKilledMoveIsKept) {
  // Killed at the write of config.json: the old vault stays in use and the target's copy is undone.
  {
    SCOPED_TRACE("saved into the target");
    const fs::path log = dir / "dry.log";
    ASSERT_EQ(move({"-o", log.string(), "-e", "trace=rename"}).status, 0);
    const int nth = nth_call(log, "rename", "\"" + config_path()->string() + "\"");
    ASSERT_GT(nth, 0);
    arrange();
    ToolRun killed =
        move({"-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:signal=SIGKILL:when=" + std::to_string(nth)});
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    ASSERT_EQ(load_config(), old_root);
    const std::string three = save_new_world_into(target);
    EXPECT_EQ(next_changing_command().status, 1);
    expect_old_vault_in_use_beside(target, three);
  }
  // Killed once config.json names the target, before the old copy was touched.
  {
    SCOPED_TRACE("saved into the old folder");
    arrange();
    ToolRun killed = move_stopped_at("rename", old_root / kMovingToRecord, "signal=SIGKILL");
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    ASSERT_EQ(load_config(), target);
    const std::string three = save_new_world_into(old_root);
    EXPECT_EQ(next_changing_command().status, 1);
    expect_new_vault_in_use_beside(old_root, three);
  }
  // Killed while the old copy was taken apart; config.json is put back to the old folder, which
  // shows an empty vault, a world is saved there, and the target is picked again.
  {
    SCOPED_TRACE("saved into an old copy being taken apart");
    arrange();
    ToolRun killed = move_killed_after_the_old_library_is_renamed("fsync", {old_root});
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    ASSERT_FALSE(fs::exists(old_root / "library"));
    ASSERT_TRUE(set_vault_root(old_root).ok());
    const std::string three = save_new_world_into(old_root);
    ToolRun adopted = move();
    EXPECT_EQ(adopted.out, "Now using the vault already in " + target.string() + "\n") << adopted.err;
    EXPECT_EQ(next_changing_command().status, 1);
    expect_new_vault_in_use_beside(old_root, three);
  }
}

// A move killed while copying and finished by hand: the target's copy removed, the vault's folder
// renamed to the target's name and config.json edited to match. Its record then names its own
// folder, which no later move waits for.
TEST_F(StoppedMove, ARecordThatNamesItsOwnFolderHoldsUpNoLaterMove) {
  ToolRun killed = move_stopped_at("fsync", target / kIncoming / "library" / "w1" / "meta.json", "signal=SIGKILL");
  ASSERT_EQ(killed.status, kKilled) << killed.err;
  fs::remove_all(target);
  fs::rename(old_root, target);
  ASSERT_TRUE(set_vault_root(target).ok());
  ASSERT_TRUE(fs::exists(target / kMovingToRecord));

  const fs::path elsewhere = dir / "elsewhere";
  ToolRun moved = move_to(elsewhere);
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out, "Moved 9 files to " + elsewhere.string() + "\n");
  EXPECT_EQ(load_config(), elsewhere);
  EXPECT_EQ(own_entries(elsewhere), vault_content);
}

// A move killed once config.json names the target, after which the old folder turns read-only (a
// write-protected stick), so its lock cannot be taken: a later move goes on, its successful answer
// names the folder it could not take apart and why, once, and no later answer names it again.
TEST_F(StoppedMove, AnOldCopyThatCannotBeTakenApartHoldsUpNoLaterMove) {
  ToolRun killed = move_stopped_at("rename", old_root / kMovingToRecord, "signal=SIGKILL");
  ASSERT_EQ(killed.status, kKilled) << killed.err;
  const TreeSnapshot left = own_entries(old_root);

  const fs::path elsewhere = dir / "elsewhere";
  ToolRun moved = move_to(elsewhere, {"-o", "/dev/null", "-P", (old_root / kLockFile).string(), "-e", "trace=openat",
                                      "-e", "inject=openat:error=EROFS"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out, "Moved 9 files to " + elsewhere.string() + ", but the old copy in " + old_root.string() +
                           " could not be removed completely: removing " + old_root.string() +
                           ": Read-only file system\n");
  EXPECT_EQ(load_config(), elsewhere);
  EXPECT_EQ(own_entries(elsewhere), vault_content);
  EXPECT_EQ(own_entries(old_root), left);

  ToolRun again = move_to(elsewhere);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "That is already where the vault lives\n");
  EXPECT_EQ(own_entries(old_root), left);
}

// The old folder, emptied by the move, is itself to go. Named with a trailing slash, it goes and the
// move answers success. Reached through a link to a file system's root (a second disk), it cannot
// go: it loses the lock file and stays with the link, the player's, unnamed; and no later move is
// held up by it, nor told of an old copy in it or in the folder it has just moved the vault into.
TEST_F(StoppedMove, AnEmptiedOldFolderThatCannotBeRemovedHoldsUpNoLaterMove) {
  fs::remove(old_root / "notes.txt");
  ASSERT_TRUE(set_vault_root(old_root.string() + "/").ok());
  ToolRun moved = move();
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out, "Moved 9 files to " + target.string() + "\n");
  EXPECT_FALSE(fs::exists(old_root));

  arrange();
  const fs::path real = dir / "real";
  testing::ScopedMountsUnder mounts{dir.path()};
  fs::create_directory(real);
  if (const std::string why = testing::mount_small_tmpfs(real, "4m"); !why.empty()) {
    GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
  }
  fs::remove(old_root / "notes.txt");
  fs::copy(old_root, real, fs::copy_options::recursive);
  fs::remove_all(old_root);
  fs::create_directory_symlink(real, old_root);
  // The disk's root cannot go, nor the link to it: they are the player's, and no answer names them.
  moved = move();
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out, "Moved 9 files to " + target.string() + "\n");
  EXPECT_EQ(load_config(), target);
  EXPECT_EQ(own_entries(target), vault_content);
  EXPECT_TRUE(testing::entries_of(real).empty());
  EXPECT_TRUE(fs::is_symlink(old_root));

  ToolRun back = move_to(old_root);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, "Moved 9 files to " + old_root.string() + "\n");
  EXPECT_EQ(load_config(), old_root);
  EXPECT_EQ(own_entries(real), vault_content);

  const fs::path elsewhere = dir / "elsewhere";
  ToolRun later = move_to(elsewhere);
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.out, "Moved 9 files to " + elsewhere.string() + "\n");
  EXPECT_EQ(load_config(), elsewhere);
  EXPECT_EQ(own_entries(elsewhere), vault_content);
  // The next move is told of no old copy.
  const fs::path last = dir / "last";
  ToolRun after = move_to(last);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, "Moved 9 files to " + last.string() + "\n");
  EXPECT_EQ(load_config(), last);
  EXPECT_EQ(own_entries(last), vault_content);
}

}  // namespace
}  // namespace corvanel
