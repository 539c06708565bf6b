// What a player may do between a killed command and the recovery that follows it, as the recovery
// sweep takes them: each step where it applies, and the contents it makes that the fixture never
// had, so the sweep counts them as the player's own.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../tool_process.h"
#include "step_watch.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

enum class StepId {
  None,
  PlayAside,
  LookAtOverview,
  ConfigNamesOld,
  ConfigNamesTarget,
  PutIntoOld,
  PutIntoTarget,
  DropLevelDat,
  DeleteBackups,
  BindMount,
  StartGame,
  LinkRunFolder,
};

struct PlayerStep {
  StepId id;
  const char* name;           // as the table shows it: "play the aside"
  const char* what;           // what it does and where it applies, for the report's list of steps
  bool after_a_move = false;  // it takes a move's two folders, so it follows a killed move alone
  // CI's share takes it only after the kills chosen for it (recovery_sweep.h), not after every one.
  bool at_chosen_kills_in_ci = false;
};

const std::vector<PlayerStep>& player_steps();
const PlayerStep& player_step(StepId id);

// Why `step` can be taken nowhere on this machine (mounts cannot be made); empty when it can.
std::string why_not_here(const PlayerStep& step);

struct StepTaken {
  bool applies = false;
  std::string did;                          // what was done, for the report
  std::map<std::string, std::string> made;  // content keys of what it made, with their labels
  // Content keys of what the player removed (the backups deleted): such a content no longer
  // counts where it lies only in a copy of the killed run's own making (recovery_point.cpp).
  std::set<std::string> removed = {};
  std::shared_ptr<StepWatch> watch = nullptr;  // none: the recovery runs as it is and is judged by its keeping alone
};

// Takes `step` in the player's folders; a step that finds nothing to act on does not apply.
StepTaken take_step(const PlayerStep& step, const PlayerFolders& folders, const testing::ToolLaunch& launch);

}  // namespace corvanel::sweep
