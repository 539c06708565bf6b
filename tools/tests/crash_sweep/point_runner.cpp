#include "point_runner.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace corvanel::sweep {

namespace {

// Waits until the clock has passed the second `second`.
void wait_for_second_after(std::time_t second) {
  while (std::time(nullptr) <= second) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// What the run answered, in one line.
std::string answer_of(const testing::ToolRun& run) {
  if (run.timed_out) return "it did not end within " + std::to_string(kRunTimeLimit.count()) + " s";
  return "(" + std::to_string(run.status) + ") " + first_line(run.status == 0 ? run.out : run.err);
}

// An error text that is the system's words alone, naming neither the step nor the file.
bool names_nothing(const std::string& error) {
  const std::string text = first_line(error);
  return text == "Input/output error" || text == "No space left on device";
}

// A removal that the command makes only to tidy up may fail without failing the command.
bool may_be_quiet(const Injection& injection) {
  return injection.kind != FaultKind::Kill && std::string(family_of(injection.syscall).name) == "unlink";
}

bool names_a_description(const std::string& line) {
  for (const char* name : {"/name.txt", "/seed.txt", "/.name.txt.", "/.seed.txt."}) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

// A backup's name.txt and seed.txt describe its world; only a delete, after which they are the
// only record of the world's name, fails on them, and any other backup passes over their failure.
// Their write ends with a flush of the backup's folder, which names neither: that flush is theirs
// when the flush just before it in the same thread was of one of their temporaries.
bool hit_only_a_backups_description(const std::vector<LoggedCall>& hit, CommandId command) {
  if (command == CommandId::Delete || hit.empty()) return false;
  for (const LoggedCall& call : hit) {
    const bool described = names_a_description(call.line) ||
                           (std::string(family_of(call.syscall).name) == "fsync" && names_a_description(call.before));
    if (!described || call.line.find("/backups/") == std::string::npos) return false;
  }
  return true;
}

}  // namespace

Verdict PointResult::verdict() const {
  if (!faults.empty()) return Verdict::Faulty;  // a run that tells nothing of its point is no point missed
  if (injection && hit.empty()) return Verdict::NotReached;
  return output_only ? Verdict::OutputOnly : Verdict::Held;
}

testing::ToolLaunch launch_in(const PointPlace& place) {
  testing::ToolLaunch launch;
  launch.env = place.folders.env();
  launch.tool = place.tool;
  launch.time_limit = kRunTimeLimit;
  return launch;
}

namespace {

// What a point judges the command by: the worlds the player had, the source it brings in, the
// contents each shown world may have, and where the tool runs.
struct Judge {
  const SweepTemplate& fixture;
  const SweepCommand& command;
  const PointPlace& place;
  const testing::ToolLaunch launch = launch_in(place);
  const std::vector<FixtureWorld> before = fixture.facts().game_and_library();
  const std::vector<OutsideSource> sources = outside_sources(command, place.folders, fixture.facts());
  const AllowedContents allowed = fixture.facts().allowed_contents();

  // Looks as a player and checks that no world is lost and nothing half is shown, nor anything of
  // the store's listed by the game.
  PlayerView look(const std::string& moment, Faults& faults) const {
    PlayerView view = look_as_player(place.folders, launch);
    check_worlds_kept(view, before, sources, moment, faults);
    check_nothing_half(view, allowed, moment, faults);
    check_game_lists_none_of_the_stores(place.folders, moment, faults);
    return view;
  }

  std::string missing_effect_in(const PlayerView& view) const {
    return missing_effect(command, view, place.folders, fixture.facts());
  }
};

// A vault move is done once config.json names its target: a fault in the old copy's removal after
// that leaves a success, whose answer names the old copy left and why.
bool names_the_old_copy_left(CommandId command, const PlayerFolders& folders, const std::string& out) {
  return command == CommandId::MoveVault &&
         out.find(", but the old copy in " + folders.vault().string() + " could not be removed completely: ") !=
             std::string::npos;
}

}  // namespace

PointResult run_point(const SweepTemplate& fixture, const SweepCommand& command,
                      const std::optional<Injection>& injection, const PointPlace& place) {
  const Judge judge{fixture, command, place};
  const std::vector<std::string> args = command_args(command, place.folders, fixture);
  PointResult result;
  result.command = &command;
  result.injection = injection;
  fixture.copy_to(place.folders);

  testing::ToolRun first;
  if (injection) {
    InjectedRun injected = injected_run(args, judge.launch, *injection, place.log);
    first = std::move(injected.run);
    result.hit = std::move(injected.hit);
    result.output_only = injected.output_only;
    if (!injected.fault.empty()) result.faults.push_back(injected.fault);
  } else {
    first = testing::run_tool(args, judge.launch);
  }
  result.status = first.status;
  if (injection && result.hit.empty()) return result;  // the fault never came; nothing to judge
  const std::time_t first_ended = std::time(nullptr);
  Faults& faults = result.faults;

  const PlayerView stopped = judge.look("after the stop", faults);
  const std::string undone = judge.missing_effect_in(stopped);
  if (first.status == 0) {
    // A success answer promises the work is done; after a fault it may come only where the fault
    // hit the tool's own output, a removal that only tidies up, or a backup's description.
    if (injection && !result.output_only && !may_be_quiet(*injection) &&
        !(injection->kind != FaultKind::Kill && hit_only_a_backups_description(result.hit, command.id)) &&
        !names_the_old_copy_left(command.id, place.folders, first.out)) {
      faults.push_back("the faulted run answered success: " + first_line(first.out));
    }
    if (!undone.empty()) faults.push_back("the run answered success, but " + undone);
  } else if (!injection || first.timed_out) {
    faults.push_back("the run failed: " + answer_of(first));
  } else if (!result.output_only && first.status == 1 && names_nothing(first.err)) {
    faults.push_back("the error names no step or file: " + answer_of(first));
  }

  if (command.named_by_the_second) wait_for_second_after(first_ended);
  const testing::ToolRun repeat = testing::run_tool(args, judge.launch);
  const PlayerView after = judge.look("after the repeat", faults);
  // A repeat may refuse only what the first run has already done, and then in plain words.
  if (repeat.status != 0 && !(undone.empty() && repeat.status == 1 && !repeat.timed_out)) {
    faults.push_back("the repeat failed: " + answer_of(repeat));
  }
  if (const std::string missing = judge.missing_effect_in(after); !missing.empty()) {
    faults.push_back("after the repeat, " + missing);
  }
  check_no_leftovers(place.folders, after, fixture, faults);
  return result;
}

}  // namespace corvanel::sweep
