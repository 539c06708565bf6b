// The recovery sweep, beside the crash sweep: each world move is killed at one call, a player's
// step follows, then a recovery (the next changing command, or the window's start), which must
// leave every content that lay anywhere before it. Its points are the crash sweep's kill points;
// CI's share adds, whatever the spread gives, kills chosen for a step, found in the dry run by
// what their call does: those after which the step once lost a player's world, and those where
// the steps CI takes after chosen kills alone have what they act on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recovery_point.h"
#include "sweep_run.h"

namespace corvanel::sweep {

// A kill found by what its call does: the first call of `family` whose line holds `needle`, or,
// with `after`, the call its thread makes next. `step` must apply there: it is the player's step
// the kill is chosen for.
struct ChosenKill {
  CommandId command;
  const char* family;
  const char* needle;
  bool after;
  StepId step;
  const char* what;  // the moment it stops at, for the report: "right after the game folder is set aside"
};

const std::vector<ChosenKill>& chosen_kills();

// The injection that stops the dry run's `log` at the chosen call; none when the log has no such
// call, or when another thread would reach its count first.
std::optional<Injection> find_chosen_kill(const ChosenKill& chosen, const CallLog& log);

struct RecoveryOutcome {
  bool full = false;  // every step after every kill point, not CI's share
  std::vector<RecoveryPointResult> results;
  // Chosen kills and the moment they stop at, by their place in `results`.
  std::vector<std::pair<size_t, const ChosenKill*>> chosen;
  // Dry runs that did not run through, chosen kills not found, points the sweep could not judge,
  // and chosen commands without a point tried.
  std::vector<std::string> problems;
};

// Runs the kill points `options` choose (CI's share: `recovery_per_syscall` of each syscall, and
// the chosen kills, with the steps PlayerStep::at_chosen_kills_in_ci only after theirs).
RecoveryOutcome run_recovery_sweep(const SweepTemplate& fixture, const SweepOptions& options);

}  // namespace corvanel::sweep
