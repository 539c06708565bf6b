// The checks made after a point, by what a player sees and what lies on the disk, with rules that
// hold for every command: no world lost, nothing half shown, nothing left behind. Each check adds
// a sentence for every fault it finds.
#pragma once

#include <string>
#include <vector>

#include "player_view.h"
#include "sweep_commands.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

using Faults = std::vector<std::string>;

// Every world the player had, and the command's source, is still whole in the game, the library, a
// backup or its own place. `moment` says when ("after the stop").
void check_worlds_kept(const PlayerView& view, const std::vector<FixtureWorld>& before,
                       const std::vector<OutsideSource>& sources, const std::string& moment, Faults& faults);

// Every world the view shows holds the whole content of a world the fixture knows, one its place
// may hold (a library id never another id's world), and every library world has its record
// beside it.
void check_nothing_half(const PlayerView& view, const AllowedContents& allowed, const std::string& moment,
                        Faults& faults);

// The game lists every folder of its worlds folder that holds a level.dat, whatever its name: none
// of them is one the store set aside or staged.
void check_game_lists_none_of_the_stores(const PlayerFolders& folders, const std::string& moment, Faults& faults);

// Nothing but whole vault entries, real worlds and the fixture's own files lies in the player's
// folders; the vault in use is complete, and the one it was moved from is gone.
void check_no_leftovers(const PlayerFolders& folders, const PlayerView& view, const SweepTemplate& fixture,
                        Faults& faults);

}  // namespace corvanel::sweep
