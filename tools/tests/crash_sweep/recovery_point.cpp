#include "recovery_point.h"

#include <algorithm>
#include <system_error>

#include "content_inventory.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Replaces `to` by a copy of `from`. The copy lies at the same path the killed run used, so every
// path its notes and records name still holds.
void copy_tree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::vector<std::string> recovery_args(const Recovery& recovery, const PlayerFolders& folders) {
  switch (recovery.id) {
    case RecoveryId::NextCommand: return {"work", "import", folders.picked_archive().string()};
    case RecoveryId::WindowStart: return {"work", "window_start"};
  }
  return {};
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// A copy of the killed run's own making, or a world on its way out of the library: a world.new
// with no world beside it (a new world's, whose source lies elsewhere) and a world.removing.
// Beside a world, world.new is the copy an exchange replaced, and counts like world.old.
bool is_killed_runs_own(const fs::path& place) {
  const std::string name = place.filename().string();
  return name == "world.removing" || (name == "world.new" && !is_folder(place.parent_path() / "world"));
}

// The places of `key` that count: what the player removed counts only outside the killed run's
// own copies; what the world the step goes on changing held before counts only outside that world
// and a world.new, where the killed run was copying it from there.
std::vector<fs::path> counted_places(const std::string& key, std::vector<fs::path> places, const StepTaken& step) {
  if (step.removed.contains(key)) std::erase_if(places, is_killed_runs_own);
  const std::optional<fs::path> changing = step.watch ? step.watch->changing_world() : std::nullopt;
  if (changing && std::find(places.begin(), places.end(), *changing) != places.end()) {
    std::erase_if(places, [&](const fs::path& place) { return place == *changing || place.filename() == "world.new"; });
  }
  return places;
}

// The contents of `before` that must outlive a recovery, with their labels: every archive and
// settings file, and every world tree that holds a whole world the fixture knows or one the
// player's step made. A tree of any other content is a part-made copy of the killed run, whose
// source is still whole.
std::map<std::string, std::string> contents_to_keep(const Inventory& before, const SweepTemplate& fixture,
                                                    const StepTaken& step, const PlayerFolders& folders) {
  const std::map<std::string, std::string> known = fixture.facts().allowed_contents().known;
  std::map<std::string, std::string> out;
  for (const auto& [key, all_places] : before.places) {
    const std::vector<fs::path> places = counted_places(key, all_places, step);
    if (places.empty()) continue;
    const std::string where = places.front().lexically_relative(folders.root).string();
    if (const auto made = step.made.find(key); made != step.made.end()) {
      out[key] = made->second;
    } else if (key.starts_with("archive ")) {
      out[key] = "the archive " + where;
    } else if (key.starts_with("settings ")) {
      out[key] = "the settings " + where;
    } else if (key.starts_with("world ")) {
      const auto fixture_world = known.find(key.substr(6));
      if (fixture_world != known.end()) out[key] = fixture_world->second + " (in " + where + ")";
    }
  }
  return out;
}

void add_lost(const std::map<std::string, std::string>& keep, const Inventory& after, const std::string& by,
              std::vector<std::string>& lost) {
  for (const auto& [key, label] : keep) {
    if (!after.has(key)) lost.push_back(label + by);
  }
}

// Runs the recovery as the step's watch asks.
testing::ToolRun run_recovery(const Recovery& recovery, const StepTaken& step, const PlayerFolders& folders,
                              testing::ToolLaunch launch) {
  if (step.watch) {
    step.watch->before_recovery();
    launch.wrapper = step.watch->wrapper();
  }
  return testing::run_tool(recovery_args(recovery, folders), launch);
}

// What the step's watch finds wrong with the recovery; and once the step is over, where the watch
// asks for it, the next changing command, which must keep every content as well (the world the
// step changed as it left it too) and settle what the kill left.
void judge_watched(const StepTaken& step, const testing::ToolRun& run, const std::string& plain_answer,
                   const std::map<std::string, std::string>& keep, const PlayerFolders& folders,
                   const testing::ToolLaunch& launch, RecoveryCase& done) {
  StepWatch& watch = *step.watch;
  for (std::string& fault : watch.after_recovery(run)) done.faults.push_back(std::move(fault));
  if (!done.answer.empty() && plain_answer.empty()) {
    done.faults.push_back("the " + std::string(done.recovery->name) + " failed " + done.answer +
                          ", where it succeeds after no step");
  }
  if (!watch.settled_after()) return;
  std::map<std::string, std::string> settled_keep = keep;
  if (const std::optional<fs::path> changed = watch.changing_world()) {
    if (const std::string key = tree_key(*changed); !key.empty()) {
      settled_keep[key] = "the world " + changed->lexically_relative(folders.root).string() + " as the step left it";
    }
  }
  const testing::ToolRun settling = testing::run_tool(recovery_args(recoveries().front(), folders), launch);
  const std::string by = settling.status == 0
                             ? " (by the next command after the step, once it was over)"
                             : " (by the next command after the step, which failed (" +
                                   std::to_string(settling.status) + ") " + first_line(settling.err) + ")";
  add_lost(settled_keep, take_inventory(folders.root), by, done.lost);
  for (std::string& fault : watch.after_settling()) done.faults.push_back(std::move(fault));
}

}  // namespace

const std::vector<Recovery>& recoveries() {
  static const std::vector<Recovery> all = {{RecoveryId::NextCommand, "next command"},
                                            {RecoveryId::WindowStart, "window start"}};
  return all;
}

bool StepsToTake::takes(const PlayerStep& step) const {
  return all || !step.at_chosen_kills_in_ci || std::find(chosen.begin(), chosen.end(), step.id) != chosen.end();
}

RecoveryPointResult run_recovery_point(const SweepTemplate& fixture, const SweepCommand& command, const Injection& kill,
                                       const PointPlace& place, const StepsToTake& steps) {
  RecoveryPointResult result;
  result.command = &command;
  result.injection = kill;
  const PlayerFolders& folders = place.folders;
  const testing::ToolLaunch launch = launch_in(place);
  fixture.copy_to(folders);
  InjectedRun injected = injected_run(command_args(command, folders, fixture), launch, kill, place.log);
  result.hit = std::move(injected.hit);
  result.problem = injected.fault;
  if (!result.problem.empty() || result.hit.empty()) return result;

  const fs::path killed = folders.root.parent_path() / "killed";
  const fs::path stepped = folders.root.parent_path() / "stepped";
  copy_tree(folders.root, killed);
  bool pristine = true;  // the root holds what the kill left
  // Each recovery's answer after no step: a watched step's recovery must not fail where that did not.
  std::map<RecoveryId, std::string> plain_answers;
  for (const PlayerStep& step : player_steps()) {
    if (step.after_a_move && command.id != CommandId::MoveVault) continue;
    if (!steps.takes(step)) continue;
    if (!pristine) copy_tree(killed, folders.root);
    pristine = false;
    StepTaken taken = take_step(step, folders, launch);
    result.steps.emplace_back(&step, taken.applies);
    if (!taken.applies) continue;
    const Inventory before = take_inventory(folders.root);
    const std::map<std::string, std::string> keep = contents_to_keep(before, fixture, taken, folders);
    copy_tree(folders.root, stepped);
    for (const Recovery& recovery : recoveries()) {
      if (&recovery != &recoveries().front()) copy_tree(stepped, folders.root);
      const testing::ToolRun run = run_recovery(recovery, taken, folders, launch);
      RecoveryCase& done = result.cases.emplace_back();
      done.step = &step;
      done.recovery = &recovery;
      done.step_did = taken.did;
      // A recovery may fail and keep everything; one that hangs, or that the tool cannot run,
      // tells nothing of the point.
      if (run.timed_out) {
        result.problem = "the " + std::string(recovery.name) + " did not end within " +
                         std::to_string(kRunTimeLimit.count()) + " s after " + step.name;
      } else if (run.status != 0 && run.err.starts_with("unknown command")) {
        result.problem = "the tool cannot run the " + std::string(recovery.name) + ": " + first_line(run.err);
      } else if (run.status != 0) {
        done.answer = "(" + std::to_string(run.status) + ") " + first_line(run.err);
      }
      if (step.id == StepId::None) plain_answers[recovery.id] = done.answer;
      add_lost(keep, take_inventory(folders.root), "", done.lost);
      if (taken.watch) judge_watched(taken, run, plain_answers[recovery.id], keep, folders, launch, done);
    }
  }
  return result;
}

}  // namespace corvanel::sweep
