// The copy of a library world that a save replaced, left beside the new one by a kill, as the
// built tool runs it under strace: after the player deleted the world's backups it is the only
// whole copy of that content, so the recovery keeps it where the player sees it (as a backup of
// the world), and it neither holds up a later save of the world nor is proved again at every
// command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "strace_stops.h"
#include "testing/game_fixtures.h"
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
using testing::run_tool;
using testing::ToolRun;
using testing::TracedCall;
using testing::write_file;

constexpr int kKilled = 128 + SIGKILL;

class ReplacedCopy : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = testing::launcher_worlds_dir(folders);
  // Every run sees a file system that cannot exchange two folders.
  bool without_exchange = false;

  std::vector<std::string> in_vault(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--vault", vault.string(), "work"});
    return args;
  }

  // The tool with `args` under strace -f, tracing `syscalls` (every one when empty), with `options`.
  // strace injects only into traced calls, so the file system's own answers add theirs.
  ToolRun traced(const std::vector<std::string>& args, std::vector<std::string> syscalls,
                 const std::vector<std::string>& options, const fs::path& log = "/dev/null") const {
    testing::ToolLaunch launch;
    launch.wrapper = {"strace", "-f", "-qq", "-o", log.string()};
    if (without_exchange) {
      if (!syscalls.empty()) syscalls.push_back("renameat2");
      launch.wrapper.insert(launch.wrapper.end(), {"-e", "inject=renameat2:error=EINVAL"});
    }
    if (!syscalls.empty()) {
      std::string set;
      for (const std::string& syscall : syscalls) set += (set.empty() ? "" : ",") + syscall;
      launch.wrapper.insert(launch.wrapper.end(), {"-e", "trace=" + set});
    }
    launch.wrapper.insert(launch.wrapper.end(), options.begin(), options.end());
    launch.time_limit = std::chrono::seconds(60);
    return run_tool(in_vault(args), launch);
  }
  ToolRun work(const std::vector<std::string>& args) const {
    return without_exchange ? traced(args, {}, {}) : run_tool(in_vault(args));
  }

  // Runs `save_to_vault G` of the world as it now is once to find the call its thread makes right
  // after the one `wanted` picks, then, from the same vault, again killed at that call. Only the
  // calls on the world's library folder are traced and counted: how many others a save makes
  // depends on the clock (a backup's stamp already taken moves to the next second).
  ToolRun save_killed_after(const std::function<bool(const TracedCall&)>& wanted, const std::string& what) {
    const fs::path folder = library_folder_of_g();
    std::vector<std::string> on_folder;
    for (const char* name : {"", "world", "world.new", "world.old"}) {
      on_folder.insert(on_folder.end(), {"-P", (name[0] ? folder / name : folder).string()});
    }
    const fs::path before = dir / "vault-before";
    fs::copy(vault, before, fs::copy_options::recursive);
    const fs::path log = dir / "dry.log";
    const ToolRun dry = traced({"save_to_vault", "G"}, {}, on_folder, log);
    EXPECT_EQ(dry.status, 0) << dry.err;
    fs::remove_all(vault);
    fs::rename(before, vault);
    const std::optional<TracedCall> next = testing::call_after(testing::read_traced_calls(log), wanted);
    if (!next) {
      ADD_FAILURE() << "the save made no " << what;
      return {};
    }
    const std::string when = std::to_string(next->nth);
    on_folder.insert(on_folder.end(), {"-e", "inject=" + next->syscall + ":signal=SIGKILL:when=" + when});
    return traced({"save_to_vault", "G"}, {next->syscall}, on_folder);
  }

  // The game's worlds G and H, each saved into the vault once.
  void save_two_worlds() {
    testing::write_world_folder(worlds / "G", {.level_name = "Isle", .random_seed = 1}, "chunk");
    for (int i = 2; i < 6; ++i) write_file(worlds / "G" / "db" / ("00000" + std::to_string(i) + ".ldb"), "more");
    testing::write_world_folder(worlds / "H", {.level_name = "Hill", .random_seed = 2}, "hill");
    for (const char* folder : {"G", "H"}) {
      const ToolRun saved = work({"save_to_vault", folder});
      ASSERT_EQ(saved.status, 0) << saved.err;
    }
  }

  // library/{id} of the library world whose record names the game folder G.
  fs::path library_folder_of_g() const {
    auto library = list_library_worlds(Vault{vault, {}});
    if (!library.ok()) return {};
    for (const LibraryWorld& world : *library) {
      if (world.origin_folder == "G") return world.world.parent_path();
    }
    return {};
  }
  std::string id_of_g() const { return library_folder_of_g().filename().string(); }

  // Whether a backup archive of G's library world holds the world whose fingerprint is `content`.
  bool backed_up(const std::string& content) const {
    for (const fs::path& entry : testing::entries_of(vault / "backups" / id_of_g())) {
      if (entry.extension() == ".mcworld" && archive_fingerprint(entry) == content) return true;
    }
    return false;
  }

  // The player deletes every file of the world's backups by hand.
  void delete_backups_of_g() const {
    for (const fs::path& entry : testing::entries_of(vault / "backups" / id_of_g())) fs::remove_all(entry);
  }

  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const fs::path& entry : testing::entries_of(folder)) names.push_back(entry.filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

const std::vector<std::string> kWorldAndRecord = {"meta.json", "world"};

// Killed right after the exchange put the new copy in `world`, before the record was rewritten:
// `world.new` then holds the copy replaced, which no backup holds once the player deleted them.
TEST_F(ReplacedCopy, AfterAnExchangeTheReplacedCopyIsKeptAsABackup) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* what;
    std::vector<std::string> next;
  };
  for (const Case& c :
       {Case{"a save of another world", {"save_to_vault", "H"}}, Case{"the window's start", {"window_start"}}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(vault);
    fs::remove_all(worlds);
    ASSERT_NO_FATAL_FAILURE(save_two_worlds());
    const std::string old_content = world_fingerprint(library_folder_of_g() / "world");
    write_file(worlds / "G" / "db" / "000050.ldb", "played");

    const ToolRun killed = save_killed_after(
        [](const TracedCall& call) {
          return call.syscall == "renameat2" && call.line.find("RENAME_EXCHANGE") != std::string::npos;
        },
        "exchange of two folders");
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    const fs::path folder = library_folder_of_g();
    ASSERT_EQ(world_fingerprint(folder / "world"), world_fingerprint(worlds / "G")) << "killed before the exchange";
    ASSERT_EQ(world_fingerprint(folder / "world.new"), old_content) << "killed before the exchange";
    delete_backups_of_g();

    const ToolRun next = work(c.next);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(world_fingerprint(library_folder_of_g() / "world"), world_fingerprint(worlds / "G"));
    EXPECT_TRUE(backed_up(old_content)) << "the content the killed save replaced is whole nowhere";
    EXPECT_EQ(names_in(library_folder_of_g()), kWorldAndRecord);

    write_file(worlds / "G" / "db" / "000051.ldb", "played again");
    const ToolRun further = work({"save_to_vault", "G"});
    EXPECT_EQ(further.status, 0) << further.err;
  }
}

// On a file system that cannot exchange two folders, killed after `world` went to `world.old` and
// the new copy took its place, before `world.old` went: with the backups deleted nothing else
// holds that copy.
TEST_F(ReplacedCopy, AWorldOldNothingElseHoldsNeitherBlocksNorSlowsLaterCommands) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  without_exchange = true;
  ASSERT_NO_FATAL_FAILURE(save_two_worlds());
  const std::string old_content = world_fingerprint(library_folder_of_g() / "world");
  write_file(worlds / "G" / "db" / "000050.ldb", "played");

  const ToolRun killed = save_killed_after(
      [](const TracedCall& call) {
        // world.new renamed to world, whatever form of rename the store uses.
        const size_t from = call.line.find("world.new\", ");
        return call.syscall.starts_with("rename") && from != std::string::npos && call.line.ends_with("= 0") &&
               (call.line.find("/world\"", from) != std::string::npos ||
                call.line.find("\"world\"", from) != std::string::npos);
      },
      "rename of world.new to world");
  ASSERT_EQ(killed.status, kKilled) << killed.err;
  const fs::path folder = library_folder_of_g();
  const std::string id = id_of_g();
  ASSERT_EQ(world_fingerprint(folder / "world.old"), old_content) << "killed before world.old was made";
  ASSERT_EQ(world_fingerprint(folder / "world"), world_fingerprint(worlds / "G")) << "killed before the new copy was in";
  delete_backups_of_g();

  for (const char* round : {"first", "second"}) {
    SCOPED_TRACE(std::string("the ") + round + " save after it");
    write_file(worlds / "G" / "db" / "000052.ldb", std::string("played in the ") + round + " round");
    const ToolRun saved = work({"save_to_vault", "G"});
    EXPECT_EQ(saved.status, 0) << saved.err;
  }
  EXPECT_TRUE(backed_up(old_content)) << "the content the killed save replaced is whole nowhere";
  EXPECT_EQ(names_in(folder), kWorldAndRecord);

  // H has not changed since it was saved: its save has no business with G's copies.
  const fs::path log = dir / "opens.log";
  const ToolRun unrelated = traced({"save_to_vault", "H"}, {"openat"}, {"-y"}, log);
  EXPECT_EQ(unrelated.status, 0) << unrelated.err;
  const std::string old_copy = "library/" + id + "/world.old";
  const std::string backups = "backups/" + id;
  const auto names = [](const std::string& line, const std::string& folder) {
    // a path under it, or (strace -y) a descriptor of it
    return line.find(folder + "/") != std::string::npos || line.find(folder + ">") != std::string::npos;
  };
  std::vector<std::string> opened;
  for (const TracedCall& call : testing::read_traced_calls(log)) {
    if (call.syscall != "openat") continue;
    if (names(call.line, old_copy) || (names(call.line, backups) && call.line.find(".mcworld") != std::string::npos)) {
      opened.push_back(call.line);
    }
  }
  EXPECT_EQ(opened, std::vector<std::string>{}) << "the save of H opened G's old copy or a backup of G";
}

}  // namespace
}  // namespace corvanel
