// A play stopped at each of its renames, and right after each, as the built tool runs it under
// strace, then looked at as the page shows it: the world shows once, with no copy in the game, or
// with one that its vault world names as in the game, so that a save of that copy makes no second
// library world of it. A play that fails once its record names the new folder puts the record
// back as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <csignal>
#include <string>
#include <vector>

#include "strace_stops.h"
#include "testing/game_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/tree_snapshot.h"
#include "testing/vault_worlds.h"
#include "tool_process.h"
#include "vault/library.h"
#include "vault/meta.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_tool;
using testing::ToolRun;
using testing::TracedCall;

constexpr int kKilled = 128 + SIGKILL;

bool is_rename(const TracedCall& call) { return call.syscall.starts_with("rename"); }

class StoppedPlay : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedUserFolders folders{dir / "user"};
  fs::path vault = dir / "vault";
  fs::path worlds = testing::launcher_worlds_dir(folders);

  std::vector<std::string> in_vault(std::vector<std::string> args) const {
    return testing::work_in(vault, std::move(args));
  }
  ToolRun work(const std::vector<std::string>& args) const { return run_tool(in_vault(args)); }
  // The tool with `args` under strace -f with `options`, its log written to `log`.
  ToolRun traced(const std::vector<std::string>& args, const std::vector<std::string>& options,
                 const fs::path& log = "/dev/null") const {
    return run_tool(in_vault(args), testing::under_strace(options, log));
  }

  // The library world w1, only in the vault, last played into a folder the game no longer has; and
  // nothing an earlier run left in the game's folders, so each run makes the calls the dry run made.
  void start_afresh() const {
    fs::remove_all(vault);
    for (const fs::path& entry : testing::entries_of(worlds)) fs::remove_all(entry);
    for (const fs::path& entry : testing::entries_of(worlds.parent_path())) {
      if (entry != worlds) fs::remove_all(entry);
    }
    const fs::path world = testing::write_library_world(vault, "w1", {.level_name = "Isle", .random_seed = 4},
                                                        testing::meta_json(std::nullopt, std::nullopt, {"Old"}, "file"));
    for (int i = 2; i < 6; ++i) testing::write_file(world / "db" / ("00000" + std::to_string(i) + ".ldb"), "more");
  }

  json overview() const {
    const ToolRun listed = work({"overview"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    return json::parse(listed.out, nullptr, false);
  }
};

TEST_F(StoppedPlay, AtEachRenameAndRightAfterItTheWorldShowsOnce) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  start_afresh();
  const fs::path log = dir / "dry-run.log";
  const ToolRun dry = traced({"play", "w1"}, {"-y", "-e", "trace=rename,renameat,renameat2,fsync"}, log);
  ASSERT_EQ(dry.status, 0) << dry.err;
  const std::vector<TracedCall> calls = testing::read_traced_calls(log);
  const std::vector<testing::CallStop> stops = testing::stops_at_and_right_after(calls, is_rename);
  ASSERT_GE(stops.size(), 2u) << "the play renamed nothing";

  for (const testing::CallStop& stop : stops) {
    SCOPED_TRACE("killed " + stop.what);
    const std::string& syscall = stop.call.syscall;
    // The copy's threads share its flushes, so on a loaded machine the thread may make fewer of them
    // than in the dry run and never reach the call counted there: such a run is made again.
    ToolRun killed;
    for (int attempt = 0; attempt < 5 && killed.status != kKilled; ++attempt) {
      start_afresh();
      killed = traced({"play", "w1"}, {"-e", "trace=" + syscall, "-e",
                                       "inject=" + syscall + ":signal=SIGKILL:when=" + std::to_string(stop.call.nth)});
    }
    ASSERT_EQ(killed.status, kKilled) << "not stopped at " << stop.call.line << " #" << stop.call.nth
                                      << " of its thread\n"
                                      << killed.err;

    const json shown = overview();
    ASSERT_TRUE(shown.is_object());
    ASSERT_EQ(shown["vault"].size(), 1u);
    const json& in_vault = shown["vault"][0];
    ASSERT_LE(shown["live"].size(), 1u) << shown["live"].dump();
    if (shown["live"].empty()) {
      EXPECT_FALSE(in_vault["in_game"].get<bool>());
      continue;
    }
    const json& in_game = shown["live"][0];
    EXPECT_NE(in_game["saved_label"], "Not in the vault yet");
    EXPECT_TRUE(in_vault["in_game"].get<bool>());
    // The player saves the copy the game lists: it is the vault world's, not a new one.
    const ToolRun saved = work({"save_to_vault", in_game["folder"].get<std::string>()});
    EXPECT_EQ(saved.status, 0) << saved.err;
    auto library = list_library_worlds(Vault{vault, {}});
    ASSERT_TRUE(library.ok());
    EXPECT_EQ(library->size(), 1u);
  }
}

// Each step from the record's write on fails at the one call a dry run found: the play fails, the
// game lists no copy and the record is as it was.
TEST_F(StoppedPlay, AFailureOnceTheRecordNamesTheFolderPutsTheRecordBack) {
  if (!testing::strace_can_trace()) GTEST_SKIP() << "strace cannot trace here";
  start_afresh();
  const fs::path log = dir / "dry-run.log";
  const ToolRun dry = traced({"play", "w1"}, {"-y", "-e", "trace=rename,renameat,renameat2,fsync,unlinkat"}, log);
  ASSERT_EQ(dry.status, 0) << dry.err;
  const std::vector<TracedCall> calls = testing::read_traced_calls(log);
  const auto holds = [](const TracedCall& call, const std::string& needle) {
    return call.line.find(needle) != std::string::npos;
  };
  const auto into_game = std::find_if(calls.begin(), calls.end(), [&](const TracedCall& call) {
    return is_rename(call) && holds(call, "/.corvanel-play.");
  });
  ASSERT_NE(into_game, calls.end()) << "the dry run renamed no copy into the game";
  const auto record = std::find_if(std::make_reverse_iterator(into_game), calls.rend(), [&](const TracedCall& call) {
    return is_rename(call) && holds(call, "/meta.json\"");
  });
  ASSERT_NE(record, calls.rend()) << "the dry run wrote no record before the copy went in";
  const auto next_of = [&](const TracedCall& call) {
    return testing::call_after(calls, [&](const TracedCall& c) { return c.line == call.line; });
  };
  struct Case {
    const char* what;
    std::optional<TracedCall> call;
    const char* error;
  };
  const Case cases[] = {
      {"the record's rename", *record, "EIO"},
      {"the flush of the record's folder", next_of(*record), "EIO"},
      {"the rename into the game", *into_game, "EIO"},
      {"the flush of the worlds folder", next_of(*into_game), "EIO"},
      {"the removal of the emptied run folder",
       testing::first_call(calls, [&](const TracedCall& c) { return c.syscall == "unlinkat" && holds(c, "/.corvanel-play."); }),
       "EPERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.call) << "the dry run made no such call";
    start_afresh();
    const ToolRun failed = traced({"play", "w1"}, {"-e", "trace=" + c.call->syscall, "-e",
                                                   "inject=" + c.call->syscall + ":error=" + c.error +
                                                       ":when=" + std::to_string(c.call->nth)});
    EXPECT_EQ(failed.status, 1) << failed.out;
    EXPECT_EQ(testing::entries_of(worlds), std::vector<fs::path>{});
    const Meta meta = read_meta(vault, "w1");
    EXPECT_EQ(meta.origin_folder, std::nullopt);
    EXPECT_EQ(meta.past_folders, std::vector<std::string>{"Old"});
    EXPECT_EQ(meta.source, "file");
  }
}

}  // namespace
}  // namespace corvanel
