// The crash sweep: each of the nine world moves, run as the built tool under strace, is killed at
// one disk step or has that one step fail (EIO, ENOSPC); then a player's view of the worlds, the
// same command again and a look at the disk must show no world lost, nothing half shown, no
// failure answered as success and nothing left behind.
//
// The recovery sweep beside it: each move killed at one step, then what a player may do next
// (play a world set aside, point config.json at either folder of a killed move, put a world into
// either, lose a level.dat, delete the backups, mount a folder inside a world, play a world in the
// game while the recovery runs, put a link in a run folder, look at the overview after a stopped
// play), then the next changing command or the window's start, which must leave every world, backup
// and export that lay anywhere before it, and leave alone what the step watches (the mounted folder,
// the playing game, the linked home), and show a played world once.
//
// Each runs CI's fixed share of its points. scripts/crash-sweep sets the variables that change that:
//   CORVANEL_CRASH_SWEEP=full                    every point
//   CORVANEL_CRASH_SWEEP_COMMANDS="put away,..."  only these commands, by their names in the table
//   CORVANEL_CRASH_SWEEP_JOBS=N                  N points side by side (default: one for each CPU)
//   CORVANEL_CRASH_SWEEP_TOOL=PATH               judge that corvanel-tool instead of this build's
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "recovery_table.h"
#include "sweep_run.h"
#include "sweep_table.h"
#include "testing/temp_dir.h"

namespace corvanel::sweep {
namespace {

std::vector<std::string> comma_list(const char* text) {
  std::vector<std::string> out;
  std::stringstream in(text ? text : "");
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

SweepOptions options_from_environment(const testing::TempDir& scratch) {
  const char* mode = std::getenv("CORVANEL_CRASH_SWEEP");
  const char* jobs = std::getenv("CORVANEL_CRASH_SWEEP_JOBS");
  SweepOptions options;
  options.full = mode && std::string(mode) == "full";
  options.commands = comma_list(std::getenv("CORVANEL_CRASH_SWEEP_COMMANDS"));
  options.workers = jobs ? std::max(1, std::atoi(jobs)) : usable_cpus();
  options.scratch = scratch.path();
  options.show_progress = options.full;
  if (const char* tool = std::getenv("CORVANEL_CRASH_SWEEP_TOOL")) options.tool = tool;
  return options;
}

TEST(CrashSweep, NoStopLosesAWorldShowsAHalfOneOrLeavesOneBehind) {
  ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "the crash sweep needs strace (scripts/install-deps)";
  testing::TempDir scratch;
  const SweepOptions options = options_from_environment(scratch);
  const SweepTemplate fixture;
  const SweepOutcome outcome = run_sweep(fixture, options);
  for (const std::string& problem : outcome.problems) ADD_FAILURE() << problem;
  std::cout << sweep_report(outcome.results) << std::flush;
  size_t faulty = 0;
  for (const PointResult& result : outcome.results) faulty += result.verdict() == Verdict::Faulty;
  EXPECT_EQ(faulty, 0u) << "faulty points: see the table and the list above";
}

// CI's share holds the kills that lost a player's world before their recovery was mended (a
// played aside of a put away, and the library, or a world put into either folder, of a killed
// vault move). The steps that apply after nearly every kill (the backups deleted, the mount, the
// game, the link), and the look at the overview after a stopped play, it takes only after a few
// kills chosen for each, where they have what they act on: a replacement's exchange, a world set
// aside, play's staged copy and the copy it renamed into the game, a trash being taken apart.
TEST(RecoverySweep, NoRecoveryLosesWhatLayAnywhereBeforeIt) {
  ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "the recovery sweep needs strace (scripts/install-deps)";
  testing::TempDir scratch;
  const SweepOptions options = options_from_environment(scratch);
  const SweepTemplate fixture;
  const RecoveryOutcome outcome = run_recovery_sweep(fixture, options);
  for (const std::string& problem : outcome.problems) ADD_FAILURE() << problem;
  std::cout << recovery_report(outcome) << std::flush;
  EXPECT_EQ(faulty_cases(outcome), 0u) << "faulty cases: see the table and the list above";
}

}  // namespace
}  // namespace corvanel::sweep
