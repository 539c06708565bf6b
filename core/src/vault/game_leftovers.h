// What a killed command left in and beside the game's worlds folders: the copies play staged and
// the worlds put away set aside, and their tidy-up.
#pragma once

#include "vault/vault.h"

namespace corvanel {

// Tidies, with the vault lock held by the caller, in each of the game's worlds folders (and beside
// it) the run folders whose run has ended (platform/run_folder.h), and the earlier release's
// staging folders whose process is gone (game/staging_names.h): a copy staged for play is removed;
// a world set aside by a put-away (the earlier release's first moved one level down into a run
// folder, where the game does not list it) is removed only through the removal gate, against the
// library world of this vault whose record names its folder (which then no longer names it), and
// is otherwise put back under its own folder name while it holds its level.dat and that name is
// free, else left where it is. While the game runs nothing of its folders changes, asked anew right
// before each change, since the player may start it meanwhile: they are settled at the first
// recovery after it has closed. Failures are ignored: what cannot go now goes at a later command.
void tidy_game_folders(const Vault& vault);

}  // namespace corvanel
