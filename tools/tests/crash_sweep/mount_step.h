// The player's step "bind-mount a folder": a folder of the player's outside the game's and the
// vault's folders (a pack folder shared between worlds: a few files) mounted at
// resource_packs/shared inside a world the kill left set aside, staged or listed. The mount is
// made in a mount namespace of the recovery's own (unshare -m), so points side by side never see
// it and it goes with the recovery; the sweep then judges that the shared folder's files are as
// they were.
#pragma once

#include <string>

#include "recovery_steps.h"

namespace corvanel::sweep {

// Takes the step: no world to mount into, or no mounts here, and it does not apply.
StepTaken bind_mount_a_folder(const PlayerFolders& folders);

// Why no mount can be made here (asked once); empty when one can.
std::string why_no_mounts();

}  // namespace corvanel::sweep
