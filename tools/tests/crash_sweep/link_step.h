// The player's step "link a run folder": in a run folder the kill left (a put-away's, play's or a
// trash), what lies one level down is replaced by a symbolic link to a folder standing for the
// player's home, which holds a few files, one named like the store's temporaries. The sweep then
// judges that the home folder is exactly as it was and was never written through the link.
#pragma once

#include "recovery_steps.h"

namespace corvanel::sweep {

// Takes the step: with no run folder that holds anything, it does not apply.
StepTaken link_a_run_folder(const PlayerFolders& folders);

}  // namespace corvanel::sweep
