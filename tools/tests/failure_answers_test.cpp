// What put away, play, save, delete and the vault move answer when the file system fails one of
// their steps, as the built tool answers: the command's own step over the file system's error, and
// never a path in one of the store's own folders or files (a run folder, trash, world.new, a
// partial archive, a move's note), which mean nothing to a player; and a delete that fails leaves
// the world's backups as they were, however often it is repeated.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "strace_stops.h"
#include "testing/game_fixtures.h"
#include "testing/private_mounts.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "util/store_names.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/library.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::run_tool;
using testing::ToolRun;
using testing::TracedCall;

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::path& entry : entries_of(folder)) names.push_back(entry.filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The answer with the names the clock gives (play's folder, a new vault id, a backup) as "CN{stamp}",
// "w{stamp}", "/{stamp}".
std::string stamped(const std::string& answer) {
  static const std::regex stamp("(CN|w|/)[0-9]{8}-[0-9]{6}");
  return std::regex_replace(answer, stamp, "$1{stamp}");
}

class FailureAnswers : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedMountsUnder mounts{dir.path()};
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = testing::launcher_worlds_dir(folders);
  fs::path library_world = vault / "library" / "w1";

  std::vector<std::string> in_vault(std::vector<std::string> args) const {
    return testing::work_in(vault, std::move(args));
  }
  ToolRun work(const std::vector<std::string>& args) const { return run_tool(in_vault(args)); }
  // The tool with `args` under strace -f with `options`, its log written to `log`.
  ToolRun traced(const std::vector<std::string>& args, const std::vector<std::string>& options,
                 const fs::path& log = "/dev/null") const {
    return run_tool(in_vault(args), testing::under_strace(options, log));
  }

  // The game's world G.
  void write_game_world() const {
    testing::write_world_folder(worlds / "G", {.level_name = "Isle", .random_seed = 4}, "chunk");
    for (int i = 2; i < 6; ++i) testing::write_file(worlds / "G" / "db" / ("00000" + std::to_string(i) + ".ldb"), "more");
  }
  // The library world w1, which the game's folder G was last saved into.
  void write_library_world() const {
    const fs::path world = testing::write_library_world(vault, "w1", {.level_name = "Isle", .random_seed = 4},
                                                        testing::meta_json("G", std::nullopt, {"G"}));
    testing::write_file(world / "db" / "000002.ldb", "saved earlier");
  }
  // Fills the file system at `folder` to its last byte.
  static void fill(const fs::path& folder) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'x');
    for (const size_t size : {block.size(), size_t{4096}, size_t{1}}) {
      while (::write(fd, block.data(), size) > 0) {
      }
    }
    ::close(fd);
  }
  void start_afresh() const {
    fs::remove_all(vault);
    for (const fs::path& entry : entries_of(worlds)) fs::remove_all(entry);
  }

  // The first call that `at` picks among the calls of `syscalls` a run of `command` makes (a dry
  // run, which changes the vault as the command does).
  std::optional<TracedCall> call_of(const std::vector<std::string>& command, const std::string& syscalls,
                                    const std::function<bool(const TracedCall&)>& at) const {
    const fs::path log = dir / "dry-run.log";
    const ToolRun dry = traced(command, {"-y", "-e", "trace=" + syscalls}, log);
    EXPECT_EQ(dry.status, 0) << dry.err;
    return testing::first_call(testing::read_traced_calls(log), at);
  }
  // `command` with `call`, as a dry run of it from the same state found it, failing with `error`.
  ToolRun failing_at(const std::vector<std::string>& command, const TracedCall& call, const std::string& error) const {
    return traced(command, {"-e", "trace=" + call.syscall, "-e",
                            "inject=" + call.syscall + ":error=" + error + ":when=" + std::to_string(call.nth)});
  }
};

TEST_F(FailureAnswers, APutAwayOrPlayInAReadOnlyWorldsFolderAnswersTheFileSystemsError) {
  if (const std::string why = testing::mount_small_tmpfs(worlds, "4m"); !why.empty()) {
    GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
  }
  write_game_world();
  write_library_world();
  const std::string content = world_fingerprint(worlds / "G");
  ASSERT_EQ(testing::remount_read_only(worlds), "");
  struct Case {
    std::vector<std::string> command;
    std::string answer;
  };
  const Case cases[] = {
      {{"put_away", "G"}, "removing source " + (worlds / "G").string() + ": Read-only file system\n"},
      {{"play", "w1"}, "creating " + (worlds / "CN{stamp}").string() + ": Read-only file system\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    const ToolRun r = work(c.command);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(stamped(r.err), c.answer);
  }
  EXPECT_EQ(entries_of(worlds), std::vector<fs::path>{worlds / "G"});
  EXPECT_EQ(world_fingerprint(worlds / "G"), content);
}

// The settling of a killed move's note on a read-only disk fails at the note: the move's step,
// never the note. (A move from a read-only disk with nothing to settle goes through:
// vault_on_other_disks_test.cpp.)
TEST_F(FailureAnswers, TheSettlingOfAKilledMoveOnAReadOnlyVaultAnswersTheMoveOverTheFileSystemsError) {
  const fs::path target = dir / "new";
  const fs::path earlier_target = dir / "earlier";
  fs::create_directories(vault);
  if (const std::string why = testing::mount_small_tmpfs(vault, "4m"); !why.empty()) {
    GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
  }
  write_library_world();
  ASSERT_TRUE(set_vault_root(vault).ok());
  testing::write_file(vault / std::string(kVaultLockName.name), "");  // the vault was used before
  testing::write_file(vault / std::string(kMovingToName.name), earlier_target.string());
  const testing::TreeSnapshot before = testing::snapshot_tree(vault);
  ASSERT_EQ(testing::remount_read_only(vault), "");

  const ToolRun r = work({"set_vault_location", target.string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, "moving " + vault.string() + " to " + earlier_target.string() + ": Read-only file system\n");
  EXPECT_EQ(testing::snapshot_tree(vault), before);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(load_config(), vault);
}

// A save or a delete on a full vault fails at its backup's archive: "creating {archive}" over the
// file system's error, never the partial file the archive is written through.
TEST_F(FailureAnswers, ABackupOnAFullVaultAnswersItsArchiveOverTheFileSystemsError) {
  const fs::path backups = vault / "backups" / "w1";
  struct Case {
    std::vector<std::string> command;
    std::string answer;
  };
  const Case cases[] = {
      {{"save_to_vault", "G"}, "creating " + (backups / "{stamp}.mcworld").string() + ": No space left on device\n"},
      {{"delete", "w1"}, "creating " + (backups / "{stamp}-deleted.mcworld").string() + ": No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    // A fresh disk each time, mounted over the last.
    for (const fs::path& entry : entries_of(worlds)) fs::remove_all(entry);
    fs::create_directories(vault);
    if (const std::string why = testing::mount_small_tmpfs(vault, "4m"); !why.empty()) {
      GTEST_SKIP() << "no file system can be mounted here (" << why << ")";
    }
    write_game_world();
    write_library_world();
    fs::create_directories(backups);
    fill(vault);
    const std::string content = world_fingerprint(library_world / "world");

    const ToolRun r = work(c.command);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(stamped(r.err), c.answer);
    EXPECT_EQ(names_in(backups), std::vector<std::string>{});
    EXPECT_EQ(world_fingerprint(library_world / "world"), content);
  }
}

// Each step fails at the one call a dry run of the same command found, under strace.
TEST_F(FailureAnswers, AFailedStepInTheStoresOwnFoldersIsAnsweredAsTheCommandsStep) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  const std::string library_copy = (library_world / "world").string();
  const auto holding = [](std::vector<std::string> needles) {
    return [needles](const TracedCall& call) {
      for (const std::string& needle : needles) {
        if (call.line.find(needle) == std::string::npos) return false;
      }
      return true;
    };
  };
  const fs::path archive = dir / "backups" / "Isle" / "Isle.mcworld";  // as write_snapshot names it
  struct Case {
    const char* what;
    std::vector<std::string> command;
    bool game_world;
    bool library_world;
    std::string syscalls;  // traced in the dry run
    std::function<bool(const TracedCall&)> at;
    std::string error;
    std::string answer;
  };
  const Case cases[] = {
      {"put away: the trash its world set aside goes into cannot be made", {"put_away", "G"}, true, false,
       "mkdir", holding({"/.corvanel-trash."}), "ENOSPC",
       "removing source " + (worlds / "G").string() + ": No space left on device\n"},
      {"save: the folder of the new copy cannot be made", {"save_to_vault", "G"}, true, true, "mkdir",
       holding({"/world.new\""}), "EROFS", "replacing " + library_copy + ": Read-only file system\n"},
      {"save: the trash the replaced copy goes into cannot be made", {"save_to_vault", "G"}, true, true, "mkdir",
       holding({"/.corvanel-trash."}), "ENOSPC", "replacing " + library_copy + ": No space left on device\n"},
      {"save: the replaced copy cannot be moved into trash", {"save_to_vault", "G"}, true, true, "/^rename",
       holding({"/world.new\"", "/.corvanel-trash."}), "EPERM",
       "replacing " + library_copy + ": Operation not permitted\n"},
      {"save: a file of the replaced copy cannot be removed", {"save_to_vault", "G"}, true, true, "unlinkat",
       holding({"/.corvanel-trash."}), "EPERM", "replacing " + library_copy + ": Operation not permitted\n"},
      {"delete: the trash the world's folder goes into cannot be made", {"delete", "w1"}, false, true, "mkdir",
       holding({"/.corvanel-trash."}), "ENOSPC",
       "removing " + library_world.string() + ": No space left on device\n"},
      {"play: the folder the copy was made in cannot be removed", {"play", "w1"}, false, true, "unlinkat",
       holding({"/.corvanel-play."}), "EPERM",
       "creating " + (worlds / "CN{stamp}").string() + ": Operation not permitted\n"},
      {"import: a folder of the new copy cannot be made", {"import", archive.string()}, false, false, "mkdir",
       holding({"/world.new/db"}), "ENOSPC",
       "creating " + (vault / "library" / "w{stamp}" / "world").string() + ": No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto prepare = [&] {
      start_afresh();
      if (c.game_world) write_game_world();
      if (c.library_world) write_library_world();
      if (c.command[0] == "import") {
        write_game_world();
        ASSERT_TRUE(write_snapshot(dir.path(), "Isle", worlds / "G", "Isle").ok());
        fs::remove_all(worlds / "G");
      }
    };
    prepare();
    const std::optional<TracedCall> call = call_of(c.command, c.syscalls, c.at);
    ASSERT_TRUE(call) << "the dry run made no such call";
    prepare();
    const ToolRun failed = failing_at(c.command, *call, c.error);
    EXPECT_EQ(failed.status, 1) << failed.out;
    EXPECT_EQ(stamped(failed.err), c.answer);
  }
}

// After a delete the backups folder's name.txt is the only record of the world's name, so a delete
// that cannot write it fails; it takes back the kept copy it made, and a repeat leaves no more.
TEST_F(FailureAnswers, ADeleteThatCannotWriteTheWorldsNameLeavesItsBackupsAsTheyWere) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  const fs::path backups = vault / "backups" / "w1";
  const auto prepare = [&] {
    start_afresh();
    write_library_world();
    ASSERT_EQ(work({"back_up", "w1"}).status, 0);
    ASSERT_TRUE(fs::is_regular_file(backups / "name.txt"));
  };
  prepare();
  const std::optional<TracedCall> call = call_of({"delete", "w1"}, "/^rename", [](const TracedCall& c) {
    return c.line.find("/name.txt\"") != std::string::npos;
  });
  ASSERT_TRUE(call) << "the dry run wrote no name.txt";
  prepare();
  const std::vector<std::string> before = names_in(backups);
  const std::string content = world_fingerprint(library_world / "world");

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const ToolRun failed = failing_at({"delete", "w1"}, *call, "EPERM");
    EXPECT_EQ(failed.status, 1) << failed.out;
    EXPECT_EQ(failed.err, "writing " + (backups / "name.txt").string() + ": Operation not permitted\n");
    EXPECT_EQ(names_in(backups), before);
    EXPECT_EQ(world_fingerprint(library_world / "world"), content);
  }
}

// A backup beyond the number kept goes; once it went, the flush of its folder is what keeps it
// gone after a crash, and a failed flush fails the backup instead of answering success.
TEST_F(FailureAnswers, ABackupWhoseOldBackupWentUnflushedFails) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  const fs::path backups = vault / "backups" / "w1";
  std::string old_backup;
  const auto prepare = [&] {
    start_afresh();
    write_library_world();
    testing::write_file(vault / "settings.json", "{\"snapshot_retention\": 1}");
    ASSERT_EQ(work({"back_up", "w1"}).status, 0);
    ASSERT_EQ(names_in(backups).size(), 3u);  // the archive, name.txt and seed.txt
    old_backup = names_in(backups).front();
    testing::write_file(library_world / "world" / "db" / "000003.ldb", "played since");
  };
  prepare();
  const fs::path log = dir / "dry-run.log";
  ASSERT_EQ(traced({"back_up", "w1"}, {"-y", "-e", "trace=unlinkat,fsync"}, log).status, 0);
  const std::optional<TracedCall> flush = testing::call_after(testing::read_traced_calls(log), [&](const TracedCall& c) {
    return c.syscall == "unlinkat" && c.line.find("\"" + old_backup + "\"") != std::string::npos;
  });
  ASSERT_TRUE(flush && flush->syscall == "fsync") << "no flush followed the old backup's removal";
  prepare();
  const ToolRun failed = failing_at({"back_up", "w1"}, *flush, "EIO");
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.err.find("could not write " + backups.string() + " to disk: Input/output error"), std::string::npos)
      << failed.err;
}

}  // namespace
}  // namespace corvanel
