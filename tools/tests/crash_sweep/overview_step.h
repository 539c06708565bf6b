// The player's step "look at the overview": after a play stopped midway, the player looks at the
// worlds as the page shows them, before anything settles what the kill left. The sweep judges that
// the played world shows once, in that overview and in the one after the recovery: no world the
// game lists that holds a library world's content reads "Not in the vault yet", which would offer
// to save it as a second library world while its vault world offers to send it again.
#pragma once

#include "recovery_steps.h"

namespace corvanel::sweep {

// Takes the step: where no run folder of play's lies and the game lists no world a killed run
// made, it does not apply.
StepTaken look_at_the_overview(const PlayerFolders& folders, const testing::ToolLaunch& launch);

}  // namespace corvanel::sweep
