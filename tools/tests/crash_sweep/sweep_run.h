// The whole sweep: a dry run of each command to find its points, then every point (and each
// command once without a fault), side by side on a few workers with folders of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "point_runner.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

struct SweepOptions {
  bool full = false;                  // every point, or CI's share
  int ci_per_syscall = 3;             // CI's share: points for each syscall and fault of a command
  int recovery_per_syscall = 1;       // the recovery sweep's share: kill points for each syscall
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

// Runs job(i, place) for i in [0, count) on `places.size()` threads, each with its own place. A
// job that throws ends alone, with failed(i, what) called under `mutex`: an exception leaving a
// thread would end the process and leave the tools it runs and its scratch folders behind.
void run_jobs(size_t count, const std::vector<PointPlace>& places, std::mutex& mutex,
              const std::function<void(size_t job, const PointPlace& place)>& job,
              const std::function<void(size_t job, const std::string& what)>& failed);

// A folder of its own under the options' scratch folder for each worker.
std::vector<PointPlace> worker_places(const SweepOptions& options);

// The commands the options choose, in the table's order, and the names they give that choose none.
std::vector<const SweepCommand*> chosen_commands(const SweepOptions& options);
std::vector<std::string> unknown_command_names(const SweepOptions& options);

// A command's dry run on a fresh copy of the fixture, and every point it gives.
struct CommandPlan {
  TracedRun dry;
  std::vector<Injection> points;

  // Why the dry run did not run through; empty when it did.
  std::string failure() const {
    if (dry.run.status == 0) return "";
    return "the traced dry run failed (" + std::to_string(dry.run.status) + "): " + dry.run.err;
  }
};
CommandPlan plan_command(const SweepTemplate& fixture, const SweepCommand& command, const PointPlace& place);

// The CPUs this process may run on.
int usable_cpus();

}  // namespace corvanel::sweep
