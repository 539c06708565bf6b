#include "recovery_point.h"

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

// The contents of `before` that must outlive a recovery, with their labels: every archive and
// settings file, and every world tree that holds a whole world the fixture knows or one the
// player's step made. A tree of any other content is a part-made copy of the killed run, whose
// source is still whole.
std::map<std::string, std::string> contents_to_keep(const Inventory& before, const SweepTemplate& fixture,
                                                    const StepTaken& step, const PlayerFolders& folders) {
  const std::map<std::string, std::string> known = fixture.facts().allowed_contents().known;
  std::map<std::string, std::string> out;
  for (const auto& [key, places] : before.places) {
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

}  // namespace

const std::vector<Recovery>& recoveries() {
  static const std::vector<Recovery> all = {{RecoveryId::NextCommand, "next command"},
                                            {RecoveryId::WindowStart, "window start"}};
  return all;
}

RecoveryPointResult run_recovery_point(const SweepTemplate& fixture, const SweepCommand& command,
                                       const Injection& kill, const PointPlace& place) {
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
  for (const PlayerStep& step : player_steps()) {
    if (step.after_a_move && command.id != CommandId::MoveVault) continue;
    if (!pristine) copy_tree(killed, folders.root);
    pristine = false;
    const StepTaken taken = take_step(step, folders, launch);
    if (!taken.applies) continue;
    const Inventory before = take_inventory(folders.root);
    const std::map<std::string, std::string> keep = contents_to_keep(before, fixture, taken, folders);
    copy_tree(folders.root, stepped);
    for (const Recovery& recovery : recoveries()) {
      if (&recovery != &recoveries().front()) copy_tree(stepped, folders.root);
      const testing::ToolRun run = testing::run_tool(recovery_args(recovery, folders), launch);
      const Inventory after = take_inventory(folders.root);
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
      for (const auto& [key, label] : keep) {
        if (!after.has(key)) done.lost.push_back(label);
      }
    }
  }
  return result;
}

}  // namespace corvanel::sweep
