// What a player may do between a killed command and the recovery that follows it, as the recovery
// sweep takes them: each step where it applies, and the contents it makes that the fixture never
// had, so the sweep counts them as the player's own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../tool_process.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

enum class StepId { None, PlayAside, ConfigNamesOld, ConfigNamesTarget, PutIntoOld, PutIntoTarget, DropLevelDat };

struct PlayerStep {
  StepId id;
  const char* name;  // as the table shows it: "play the aside"
  bool after_a_move = false;  // it takes a move's two folders, so it follows a killed move alone
};

const std::vector<PlayerStep>& player_steps();

struct StepTaken {
  bool applies = false;
  std::string did;                          // what was done, for the report
  std::map<std::string, std::string> made;  // content keys of what it made, with their labels
};

// Takes `step` in the player's folders; a step that finds nothing to act on does not apply.
StepTaken take_step(const PlayerStep& step, const PlayerFolders& folders, const testing::ToolLaunch& launch);

}  // namespace corvanel::sweep
