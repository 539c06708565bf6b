// The crash sweep: each of the nine world moves, run as the built tool under strace, is killed at
// one disk step or has that one step fail (EIO, ENOSPC); then a player's view of the worlds, the
// same command again and a look at the disk must show no world lost, nothing half shown, no
// failure answered as success and nothing left behind.
//
// It runs CI's fixed share of the points. scripts/crash-sweep sets the variables that change that:
//   CORVANEL_CRASH_SWEEP=full                    every point
//   CORVANEL_CRASH_SWEEP_COMMANDS="put away,..."  only these commands, by their names in the table
//   CORVANEL_CRASH_SWEEP_JOBS=N                  N points side by side (default: one for each CPU)
//   CORVANEL_CRASH_SWEEP_TOOL=PATH               judge that corvanel-tool instead of this build's
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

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

TEST(CrashSweep, NoStopLosesAWorldShowsAHalfOneOrLeavesOneBehind) {
  ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "the crash sweep needs strace (scripts/install-deps)";
  const char* mode = std::getenv("CORVANEL_CRASH_SWEEP");
  const char* jobs = std::getenv("CORVANEL_CRASH_SWEEP_JOBS");
  testing::TempDir scratch;
  SweepOptions options;
  options.full = mode && std::string(mode) == "full";
  options.commands = comma_list(std::getenv("CORVANEL_CRASH_SWEEP_COMMANDS"));
  options.workers = jobs ? std::max(1, std::atoi(jobs)) : usable_cpus();
  options.scratch = scratch.path();
  options.show_progress = options.full;
  if (const char* tool = std::getenv("CORVANEL_CRASH_SWEEP_TOOL")) options.tool = tool;

  const SweepTemplate fixture;
  const SweepOutcome outcome = run_sweep(fixture, options);
  for (const std::string& problem : outcome.problems) ADD_FAILURE() << problem;
  std::cout << sweep_report(outcome.results) << std::flush;
  size_t faulty = 0;
  for (const PointResult& result : outcome.results) faulty += result.verdict() == Verdict::Faulty;
  EXPECT_EQ(faulty, 0u) << "faulty points: see the table and the list above";
}

}  // namespace
}  // namespace corvanel::sweep
