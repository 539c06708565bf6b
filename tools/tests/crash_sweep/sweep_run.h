// The whole sweep: a dry run of each command to find its points, then every point (and each
// command once without a fault), side by side on a few workers with folders of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "point_runner.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

struct SweepOptions {
  bool full = false;                  // every point, or CI's share
  int ci_per_syscall = 3;             // CI's share: points for each syscall and fault of a command
  std::vector<std::string> commands;  // only these (by their table name); empty: all nine
  int workers = 1;
  std::filesystem::path scratch;      // where the workers' folders go
  std::string tool;                   // the corvanel-tool to judge; empty: this build's
  bool show_progress = false;         // a line on stderr now and then
};

struct SweepOutcome {
  std::vector<PointResult> results;
  // Dry runs that did not run through, points the sweep could not judge, and chosen commands
  // without a point tried.
  std::vector<std::string> problems;
};

SweepOutcome run_sweep(const SweepTemplate& fixture, const SweepOptions& options);

// The CPUs this process may run on.
int usable_cpus();

}  // namespace corvanel::sweep
