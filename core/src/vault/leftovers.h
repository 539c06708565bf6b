// What commands killed part-way leave in a vault, and its tidy-up. Every step of the store writes
// beside its target and renames into place, so a killed command leaves hidden leftovers, never a
// damaged world: a library folder with only a staged `world.new`, a world whose removal stopped
// after its level.dat went, and temporary files beside backups, exports and records. The tidy-up
// removes a leftover only when its complete twin is there, so nothing that could be the only copy
// of anything is deleted.
#pragma once

#include "vault/vault.h"

namespace corvanel {

// Removes, from the vault, with the vault lock held by the caller (so no command is writing them):
//   - library/{id} with no whole `world` or `world.old` but a `world.new` whose content is also in
//     a backup of backups/{id} or in another library world;
//   - library/{id} whose `world` lost its level.dat and that has no whole `world.new` or
//     `world.old`, when backups/{id} holds a kept copy ("-deleted") that opens;
//   - hidden temporary files ".{name}.{run}.partial" or ".{name}.{run}.tmp" in backups/{key},
//     exports and library/{id}, when the complete file {name} is beside them (or, for a backup,
//     when library/{key} still holds the world it was made from).
// Failures are ignored: what cannot go now goes at a later command.
void tidy_leftovers(const Vault& vault);

}  // namespace corvanel
