#include "sweep_run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "sweep_points.h"
#include "sweep_table.h"

namespace corvanel::sweep {

namespace {

// Runs job(i, worker) for i in [0, count) on `places.size()` threads, each with its own place. A
// job that throws ends alone, with failed(i, what) called under `mutex`: an exception leaving a
// thread would end the process and leave the tools it runs and its scratch folders behind.
void run_jobs(size_t count, const std::vector<PointPlace>& places, std::mutex& mutex,
              const std::function<void(size_t job, const PointPlace& place)>& job,
              const std::function<void(size_t job, const std::string& what)>& failed) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (const PointPlace& place : places) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) {
        try {
          job(i, place);
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          failed(i, e.what());
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

bool chosen(const SweepCommand& command, const SweepOptions& options) {
  if (options.commands.empty()) return true;
  for (const std::string& name : options.commands) {
    if (name == command.name) return true;
  }
  return false;
}

// A chosen command none of whose points was tried proves nothing, and a name that chooses no
// command is a mistyped one.
void add_coverage_problems(const SweepOptions& options, const std::vector<const SweepCommand*>& commands,
                           SweepOutcome& outcome) {
  for (const std::string& name : options.commands) {
    const auto named = [&](const SweepCommand& command) { return name == command.name; };
    if (std::none_of(sweep_commands().begin(), sweep_commands().end(), named)) {
      outcome.problems.push_back("no command is named \"" + name + "\"");
    }
  }
  for (const SweepCommand* command : commands) {
    const auto tried = [&](const PointResult& r) {
      return r.command == command && r.injection && r.verdict() != Verdict::NotReached;
    };
    if (std::none_of(outcome.results.begin(), outcome.results.end(), tried)) {
      outcome.problems.push_back(std::string(command->name) + ": no point was tried");
    }
  }
}

}  // namespace

int usable_cpus() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

SweepOutcome run_sweep(const SweepTemplate& fixture, const SweepOptions& options) {
  std::vector<PointPlace> places;
  for (int w = 0; w < std::max(1, options.workers); ++w) {
    const std::filesystem::path dir = options.scratch / ("worker-" + std::to_string(w));
    places.push_back({PlayerFolders{dir / "player"}, dir / "strace.log", options.tool});
  }
  std::vector<const SweepCommand*> commands;
  for (const SweepCommand& command : sweep_commands()) {
    if (chosen(command, options)) commands.push_back(&command);
  }

  SweepOutcome outcome;
  std::mutex mutex;
  struct Job {
    const SweepCommand* command;
    std::optional<Injection> injection;
  };
  std::vector<Job> jobs;
  const auto plan = [&](size_t i, const PointPlace& place) {
    const SweepCommand& command = *commands[i];
    fixture.copy_to(place.folders);
    const TracedRun traced = dry_run(command_args(command, place.folders, fixture), launch_in(place), place.log);
    std::vector<Injection> points = command_points(traced.log, place.folders.root);
    if (!options.full) points = ci_share(points, options.ci_per_syscall);
    std::lock_guard lock(mutex);
    if (traced.run.status != 0) {
      outcome.problems.push_back(std::string(command.name) + ": the traced dry run failed (" +
                                 std::to_string(traced.run.status) + "): " + traced.run.err);
    }
    jobs.push_back({&command, std::nullopt});
    for (const Injection& point : points) jobs.push_back({&command, point});
  };
  const auto plan_failed = [&](size_t i, const std::string& what) {
    outcome.problems.push_back(std::string(commands[i]->name) + ": the dry run: " + what);
  };
  run_jobs(commands.size(), places, mutex, plan, plan_failed);

  outcome.results.resize(jobs.size());
  std::atomic<size_t> done{0};
  const auto try_point = [&](size_t i, const PointPlace& place) {
    outcome.results[i] = run_point(fixture, *jobs[i].command, jobs[i].injection, place);
    const size_t finished = ++done;
    if (options.show_progress && (finished % 100 == 0 || finished == jobs.size())) {
      std::lock_guard lock(mutex);
      std::cerr << "crash sweep: " << finished << " of " << jobs.size() << " points\n";
    }
  };
  const auto point_failed = [&](size_t i, const std::string& what) {
    PointResult& result = outcome.results[i];
    result.command = jobs[i].command;
    result.injection = jobs[i].injection;
    result.faults = {"the sweep could not judge it: " + what};
    outcome.problems.push_back("point " + point_name(result) + ": " + what);
  };
  run_jobs(jobs.size(), places, mutex, try_point, point_failed);
  add_coverage_problems(options, commands, outcome);
  return outcome;
}

}  // namespace corvanel::sweep
