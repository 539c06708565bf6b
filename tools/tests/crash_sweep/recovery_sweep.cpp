#include "recovery_sweep.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>

#include "sweep_points.h"

namespace corvanel::sweep {

namespace {

struct PlacedCall {
  const LoggedCall* call;
  int n;  // its count among its thread's calls of its syscall
};

// Every call of the log in the order of its lines.
std::vector<PlacedCall> in_log_order(const CallLog& log) {
  std::vector<PlacedCall> out;
  for (const auto& [syscall, threads] : log.calls) {
    for (const auto& [thread, list] : threads) {
      for (size_t i = 0; i < list.size(); ++i) out.push_back({&list[i], static_cast<int>(i + 1)});
    }
  }
  std::sort(out.begin(), out.end(), [](const PlacedCall& a, const PlacedCall& b) { return a.call->order < b.call->order; });
  return out;
}

// Whether `when=n` on the call's syscall stops this call and no other: its thread alone makes
// calls of that syscall. Threads that copy side by side make their calls in another order in every
// run, so a count that another thread reaches too may stop elsewhere.
bool stops_only_it(const CallLog& log, const PlacedCall& placed) {
  const auto& threads = log.calls.at(placed.call->syscall);
  return threads.size() == 1 && threads.begin()->first == placed.call->thread;
}

bool same_point(const Injection& a, const Injection& b) {
  return a.syscall == b.syscall && a.n == b.n && a.kind == b.kind;
}

}  // namespace

const std::vector<ChosenKill>& chosen_kills() {
  static const std::vector<ChosenKill> all = {
      {CommandId::PutAway, "rename", ".corvanel-removing.", true, StepId::PlayAside,
       "right after the game folder is set aside"},
      {CommandId::MoveVault, "rename", "/.corvanel-incoming/", false, StepId::ConfigNamesTarget,
       "as the first piece leaves the incoming folder"},
      {CommandId::MoveVault, "rename", "/config.json\"", false, StepId::PutIntoTarget,
       "at the rename onto config.json"},
      {CommandId::MoveVault, "rename", "/config.json\"", true, StepId::PutIntoOld,
       "right after config.json names the target"},
      // A replacement's old copy left as world.new, and a world set aside, once their backups go.
      {CommandId::Resave, "rename", "RENAME_EXCHANGE", true, StepId::DeleteBackups,
       "right after world.new and world are exchanged"},
      {CommandId::PutAway, "rename", ".corvanel-removing.", true, StepId::DeleteBackups,
       "right after the game folder is set aside"},
      // A folder mounted in a world set aside, in a copy staged, and in a world the game lists.
      {CommandId::PutAway, "rename", ".corvanel-removing.", true, StepId::BindMount,
       "right after the game folder is set aside"},
      {CommandId::Play, "rename", "/.corvanel-play.", false, StepId::BindMount,
       "as the staged copy is renamed into the game"},
      {CommandId::Resave, "rename", "RENAME_EXCHANGE", true, StepId::BindMount,
       "right after world.new and world are exchanged"},
      // The game plays while a world set aside, a copy staged and one just listed are settled.
      {CommandId::PutAway, "rename", ".corvanel-removing.", true, StepId::StartGame,
       "right after the game folder is set aside"},
      {CommandId::Play, "rename", "/.corvanel-play.", false, StepId::StartGame,
       "as the staged copy is renamed into the game"},
      {CommandId::Play, "rename", "/.corvanel-play.", true, StepId::StartGame,
       "right after the staged copy is renamed into the game"},
      {CommandId::FirstSave, "rename", "/world.new\"", false, StepId::StartGame,
       "as the new library world is put in place"},
      // The world a play stopped after its last rename put in the game, as the overview shows it.
      {CommandId::Play, "rename", "/.corvanel-play.", true, StepId::LookAtOverview,
       "right after the staged copy is renamed into the game"},
      // A link in the run folder of a put-away, of play, and of a trash being taken apart.
      {CommandId::PutAway, "rename", ".corvanel-removing.", true, StepId::LinkRunFolder,
       "right after the game folder is set aside"},
      {CommandId::Play, "rename", "/.corvanel-play.", false, StepId::LinkRunFolder,
       "as the staged copy is renamed into the game"},
      {CommandId::PutAway, "unlink", "/.corvanel-trash.", false, StepId::LinkRunFolder,
       "as the world set aside is taken apart in trash"},
  };
  return all;
}

std::optional<Injection> find_chosen_kill(const ChosenKill& chosen, const CallLog& log) {
  const std::vector<PlacedCall> calls = in_log_order(log);
  const auto match = std::find_if(calls.begin(), calls.end(), [&](const PlacedCall& placed) {
    return family_of(placed.call->syscall).name == std::string(chosen.family) &&
           placed.call->line.find(chosen.needle) != std::string::npos;
  });
  if (match == calls.end()) return std::nullopt;
  // With `after`, the thread's next call that a count can stop alone, past any of syscalls that
  // other threads make too (the flush that follows a rename, say).
  auto at = match;
  if (chosen.after) {
    at = std::find_if(match + 1, calls.end(), [&](const PlacedCall& placed) {
      return placed.call->thread == match->call->thread && stops_only_it(log, placed);
    });
  }
  if (at == calls.end() || !stops_only_it(log, *at)) return std::nullopt;
  return Injection{at->call->syscall, at->n, FaultKind::Kill};
}

RecoveryOutcome run_recovery_sweep(const SweepTemplate& fixture, const SweepOptions& options) {
  const std::vector<PointPlace> places = worker_places(options);
  const std::vector<const SweepCommand*> commands = chosen_commands(options);
  RecoveryOutcome outcome;
  for (const std::string& name : unknown_command_names(options)) {
    outcome.problems.push_back("no command is named \"" + name + "\"");
  }

  std::mutex mutex;
  struct Job {
    const SweepCommand* command;
    Injection kill;
    std::vector<const ChosenKill*> chosen;

    StepsToTake steps(bool full) const {
      StepsToTake out{full, {}};
      for (const ChosenKill* c : chosen) out.chosen.push_back(c->step);
      return out;
    }
  };
  std::vector<Job> jobs;
  const auto plan = [&](size_t i, const PointPlace& place) {
    const SweepCommand& command = *commands[i];
    const CommandPlan plan = plan_command(fixture, command, place);
    std::vector<Injection> kills;
    std::copy_if(plan.points.begin(), plan.points.end(), std::back_inserter(kills),
                 [](const Injection& point) { return point.kind == FaultKind::Kill; });
    if (!options.full) kills = ci_share(kills, options.recovery_per_syscall);
    std::vector<Job> planned;
    for (const Injection& kill : kills) planned.push_back({&command, kill, {}});
    std::vector<std::string> problems;
    if (!plan.failure().empty()) problems.push_back(std::string(command.name) + ": " + plan.failure());
    for (const ChosenKill& chosen : chosen_kills()) {
      if (chosen.command != command.id) continue;
      const std::optional<Injection> kill = find_chosen_kill(chosen, plan.dry.log);
      if (!kill) {
        problems.push_back(std::string(command.name) + ": the dry run has no call to stop " + chosen.what);
        continue;
      }
      const auto same = [&](const Job& job) { return same_point(job.kill, *kill); };
      if (const auto found = std::find_if(planned.begin(), planned.end(), same); found != planned.end()) {
        found->chosen.push_back(&chosen);
      } else {
        planned.push_back({&command, *kill, {&chosen}});
      }
    }
    std::lock_guard lock(mutex);
    jobs.insert(jobs.end(), planned.begin(), planned.end());
    outcome.problems.insert(outcome.problems.end(), problems.begin(), problems.end());
  };
  const auto plan_failed = [&](size_t i, const std::string& what) {
    outcome.problems.push_back(std::string(commands[i]->name) + ": the dry run: " + what);
  };
  run_jobs(commands.size(), places, mutex, plan, plan_failed);

  outcome.full = options.full;
  outcome.results.resize(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    for (const ChosenKill* chosen : jobs[i].chosen) outcome.chosen.emplace_back(i, chosen);
  }
  std::atomic<size_t> done{0};
  const auto try_point = [&](size_t i, const PointPlace& place) {
    outcome.results[i] =
        run_recovery_point(fixture, *jobs[i].command, jobs[i].kill, place, jobs[i].steps(options.full));
    const size_t finished = ++done;
    if (options.show_progress && (finished % 50 == 0 || finished == jobs.size())) {
      std::lock_guard lock(mutex);
      std::cerr << "recovery sweep: " << finished << " of " << jobs.size() << " kill points\n";
    }
  };
  const auto point_failed = [&](size_t i, const std::string& what) {
    RecoveryPointResult& result = outcome.results[i];
    result.command = jobs[i].command;
    result.injection = jobs[i].kill;
    result.problem = "the sweep could not judge it: " + what;
  };
  run_jobs(jobs.size(), places, mutex, try_point, point_failed);

  for (size_t i = 0; i < outcome.results.size(); ++i) {
    const RecoveryPointResult& result = outcome.results[i];
    if (!result.problem.empty()) outcome.problems.push_back(std::string(result.command->name) + ": " + result.problem);
  }
  for (const auto& [at, chosen] : outcome.chosen) {
    const RecoveryPointResult& result = outcome.results[at];
    const auto its_step = [&](const RecoveryCase& c) { return c.step->id == chosen->step; };
    if (result.hit.empty()) {
      outcome.problems.push_back(std::string(result.command->name) + ": the kill " + chosen->what + " never came");
    } else if (std::none_of(result.cases.begin(), result.cases.end(), its_step) &&
               why_not_here(player_step(chosen->step)).empty()) {
      outcome.problems.push_back(std::string(result.command->name) + ": after the kill " + chosen->what +
                                 ", the step it was chosen for did not apply");
    }
  }
  for (const SweepCommand* command : commands) {
    const auto tried = [&](const RecoveryPointResult& r) { return r.command == command && !r.cases.empty(); };
    if (std::none_of(outcome.results.begin(), outcome.results.end(), tried)) {
      outcome.problems.push_back(std::string(command->name) + ": no kill point was tried");
    }
  }
  return outcome;
}

}  // namespace corvanel::sweep
