// One kill point of the recovery sweep: a fresh copy of the fixture, the command killed at one
// call, then for each player's step that applies, and for each recovery, that step taken on what
// the kill left, an inventory of every content under the player's root, the recovery run, and a
// second inventory that must still hold every content of the first. A step with a watch
// (step_watch.h) has the recovery run as it asks and judged by what it watches too.
#pragma once

#include <string>
#include <vector>

#include "point_runner.h"
#include "recovery_steps.h"
#include "strace_runner.h"
#include "sweep_commands.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

// What runs after a kill and may remove what the killed run left: the next changing command (an
// import, which removes nothing of its own) and the window's start.
enum class RecoveryId { NextCommand, WindowStart };

struct Recovery {
  RecoveryId id;
  const char* name;  // as the report shows it: "next command"
};

const std::vector<Recovery>& recoveries();

// One step followed by one recovery, after the point's kill.
struct RecoveryCase {
  const PlayerStep* step = nullptr;
  const Recovery* recovery = nullptr;
  std::string step_did;             // what the step did, for the report
  std::string answer;               // the recovery's answer when it failed
  std::vector<std::string> lost;    // each content gone, with where it lay
  std::vector<std::string> faults;  // what else went wrong, by the step's watch

  bool faulty() const { return !lost.empty() || !faults.empty(); }
};

// Which player's steps a point takes: every one, or (CI's share) those CI takes after every kill
// and those the kill was chosen for.
struct StepsToTake {
  bool all = true;
  std::vector<StepId> chosen;

  bool takes(const PlayerStep& step) const;
};

struct RecoveryPointResult {
  const SweepCommand* command = nullptr;
  Injection injection;
  std::vector<LoggedCall> hit;     // the calls the kill hit; none: it never came
  std::string problem;             // why the point could not be judged; empty when it was
  std::vector<RecoveryCase> cases;
  // Each step the point took up, and whether it applied after this kill.
  std::vector<std::pair<const PlayerStep*, bool>> steps;
};

// Runs the point. The place's root is restored from a copy of the killed state before each case,
// beside it in the worker's folder.
RecoveryPointResult run_recovery_point(const SweepTemplate& fixture, const SweepCommand& command, const Injection& kill,
                                       const PointPlace& place, const StepsToTake& steps);

}  // namespace corvanel::sweep
