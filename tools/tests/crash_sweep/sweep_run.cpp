/*
 * Runs the sweep in two rounds over the same worker places: a dry run of each chosen command plans
 * its points, then every point is tried and judged. Both rounds go through run_jobs, which gives
 * each place one thread, so no two jobs share a player's folders or log. Problems and the job list
 * are shared under one mutex, while results have a slot per job. The first round must be over
 * before the second starts, because the results are sized from the finished job list.
 */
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

// An empty list chooses every command; otherwise a name must match in full.
bool chosen(const SweepCommand& command, const SweepOptions& options) {
  if (options.commands.empty()) return true;
  for (const std::string& name : options.commands) {
    if (name == command.name) return true;
  }
  return false;
}

// A chosen command none of whose points was tried proves nothing.
void add_coverage_problems(const SweepOptions& options, const std::vector<const SweepCommand*>& commands,
                           SweepOutcome& outcome) {
  for (const std::string& name : unknown_command_names(options)) {
    outcome.problems.push_back("no command is named \"" + name + "\"");
  }
  for (const SweepCommand* command : commands) {
    // The run without an injection does not count, nor does a point the command never reached.
    // Commands compare by address, as both sides point into the table of sweep_commands().
    const auto tried = [&](const PointResult& r) {
      return r.command == command && r.injection && r.verdict() != Verdict::NotReached;
    };
    if (std::none_of(outcome.results.begin(), outcome.results.end(), tried)) {
      outcome.problems.push_back(std::string(command->name) + ": no point was tried");
    }
  }
}

}  // namespace

// Calls `job` without the mutex, so a job locks it for whatever it shares. `failed` is called with
// the mutex held and must not lock it again. Returns once every thread has ended, which keeps the
// references they captured valid.
void run_jobs(size_t count, const std::vector<PointPlace>& places, std::mutex& mutex,
              const std::function<void(size_t job, const PointPlace& place)>& job,
              const std::function<void(size_t job, const std::string& what)>& failed) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (const PointPlace& place : places) {
    threads.emplace_back([&] {
      // The atomic counter hands out each index once, to whichever thread is free. With three jobs
      // and two threads, 0 and 1 go first, 2 to the thread that finishes sooner, and 3 and 4 end
      // the loops.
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

std::vector<PointPlace> worker_places(const SweepOptions& options) {
  std::vector<PointPlace> places;
  // At least one place even for zero or fewer workers: without a place run_jobs would start no
  // thread and skip every job.
  for (int w = 0; w < std::max(1, options.workers); ++w) {
    const std::filesystem::path dir = options.scratch / ("worker-" + std::to_string(w));
    // The log lies beside the player's root, so copy_to does not delete it and it is not among the
    // player's files.
    places.push_back({PlayerFolders{dir / "player"}, dir / "strace.log", options.tool});
  }
  return places;
}

std::vector<const SweepCommand*> chosen_commands(const SweepOptions& options) {
  std::vector<const SweepCommand*> out;
  // Walks the table rather than the options, so a name given twice still runs once.
  for (const SweepCommand& command : sweep_commands()) {
    if (chosen(command, options)) out.push_back(&command);
  }
  return out;
}

std::vector<std::string> unknown_command_names(const SweepOptions& options) {
  std::vector<std::string> out;
  for (const std::string& name : options.commands) {
    const auto named = [&](const SweepCommand& command) { return name == command.name; };
    if (std::none_of(sweep_commands().begin(), sweep_commands().end(), named)) out.push_back(name);
  }
  return out;
}

CommandPlan plan_command(const SweepTemplate& fixture, const SweepCommand& command, const PointPlace& place) {
  fixture.copy_to(place.folders);
  CommandPlan plan;
  TracedRun traced = dry_run(command_args(command, place.folders, fixture), launch_in(place), place.log);
  // Must come before the move below, which takes the log out of `traced`.
  plan.points = command_points(traced.log, place.folders.root);
  plan.dry = std::move(traced);
  return plan;
}

int usable_cpus() {
  cpu_set_t set;
  // Counts the CPUs this process may run on, which can be fewer than the machine has.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

SweepOutcome run_sweep(const SweepTemplate& fixture, const SweepOptions& options) {
  const std::vector<PointPlace> places = worker_places(options);
  const std::vector<const SweepCommand*> commands = chosen_commands(options);

  SweepOutcome outcome;
  std::mutex mutex;
  struct Job {
    const SweepCommand* command;
    std::optional<Injection> injection;
  };
  std::vector<Job> jobs;
  const auto plan = [&](size_t i, const PointPlace& place) {
    const SweepCommand& command = *commands[i];
    CommandPlan plan = plan_command(fixture, command, place);
    std::vector<Injection> points = options.full ? std::move(plan.points) : ci_share(plan.points, options.ci_per_syscall);
    // Locked only after the dry run, so dry runs go on side by side. Commands therefore join the
    // list in the order they finish, each with its jobs together.
    std::lock_guard lock(mutex);
    if (!plan.failure().empty()) outcome.problems.push_back(std::string(command.name) + ": " + plan.failure());
    // The job without an injection runs the command through to its end, unstopped.
    jobs.push_back({&command, std::nullopt});
    for (const Injection& point : points) jobs.push_back({&command, point});
  };
  const auto plan_failed = [&](size_t i, const std::string& what) {
    outcome.problems.push_back(std::string(commands[i]->name) + ": the dry run: " + what);
  };
  run_jobs(commands.size(), places, mutex, plan, plan_failed);

  // Sized before any thread starts, so each can write its own slot without a lock and no slot
  // moves.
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
    // run_point threw before its result was stored, so the slot is filled in here; point_name
    // needs the command and the injection.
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
