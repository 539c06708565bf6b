// The player's step "start the game": the stand-in game (testing/fake_game.h) plays a world the
// game lists (one a killed run made first, else a world of the fixture's) while the recovery runs
// beside it. The sweep then judges that no write of the game failed and that the recovery renamed
// or removed nothing in the game's worlds folder while the game ran; and, once the game has
// closed, that the next changing command settles what the kill left in the game's folders.
#pragma once

#include "recovery_steps.h"

namespace corvanel::sweep {

// Takes the step: with no world the game lists, or no process namespace here, it does not apply.
StepTaken start_the_game(const PlayerFolders& folders);

// Why the stand-in game cannot run here (asked once); empty when it can.
std::string why_no_game();

}  // namespace corvanel::sweep
