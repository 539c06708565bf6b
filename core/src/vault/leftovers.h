// What commands killed part-way leave, in a vault and in the game's folders, and its tidy-up. Every
// step of the store writes beside its target and renames into place, and every source is removed
// only after its copy is verified, recorded and on disk, so a killed command leaves hidden leftovers,
// never a damaged world, and each leftover is known by its name: a library folder whose staged
// `world.new` was never put in place, a world set aside for removal, temporary files
// ".{name}.{pid}-{n}.partial" / ".tmp", and the game-side staging folders of game/staging_names.h.
#pragma once

#include "vault/vault.h"

namespace corvanel {

// Tidies, with the vault lock held by the caller (so no command of this vault is writing them),
// removing only through the removal gate (vault/removal_gate.h):
//   - trash of ended runs in library/;
//   - library/{id} with no `world` at all and no whole `world.old`, holding nothing but a world.new
//     that was never put in place, its record and temporaries (or nothing: an empty claim):
//     removed, since its source (the game folder, the archive, the backup, the Realm) is still
//     there;
//   - what a replacement left beside a whole `world` (vault/world_swap.h): a world.new its note
//     names as staged, removed; a replaced copy (world.old, or world.new once exchanged) removed
//     once a backup of the world holds the same content, written first as a backup of its own
//     when none does;
//   - library/{id}/world.removing (vault/world_removal.h): finished or put back;
//   - temporary files in library/{id}, backups/{key} and exports whose run is no longer alive (a
//     Realm transfer's archive stays until the next transfer of its slot replaces it);
//   - backups/{key} that holds nothing but name.txt and seed.txt (no backup any more);
//   - the game's worlds folders, as vault/game_leftovers.h says.
// A library world that lost its level.dat is never removed. Failures are ignored: what cannot go
// now goes at a later command.
void tidy_leftovers(const Vault& vault);

}  // namespace corvanel
