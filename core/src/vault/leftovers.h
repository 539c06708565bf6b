// What commands killed part-way leave, in a vault and in the game's folders, and its tidy-up. Every
// step of the store writes beside its target and renames into place, and every source is removed
// only after its copy is verified, recorded and on disk, so a killed command leaves hidden leftovers,
// never a damaged world, and each leftover is known by its name: a library folder whose staged
// `world.new` was never put in place, a world set aside for removal, temporary files
// ".{name}.{pid}-{n}.partial" / ".tmp", and the game-side staging folders of game/staging_names.h.
#pragma once

#include "vault/vault.h"

namespace corvanel {

// Tidies, with the vault lock held by the caller (so no command of this vault is writing them):
//   - library/{id} with no `world` at all and no whole `world.old`, holding nothing but a world.new
//     that was never put in place, its record and temporaries (or nothing: an empty claim):
//     removed, since its source (the game folder, the archive, the backup, the Realm) is still
//     there;
//   - library/{id}/world.new and world.old beside a whole `world`: removed;
//   - library/{id}/world.removing (vault/world_removal.h): finished or put back;
//   - library/{id} whose `world` lost its level.dat, when backups/{id} holds a kept copy that opens;
//   - temporary files in library/{id}, backups/{key} and exports whose run is no longer alive, and
//     the Realm transfers' archives in exports (each transfer removes its own once done);
//   - backups/{key} that holds nothing but name.txt and seed.txt (no backup any more);
//   - in each of the game's worlds folders (and beside it): play staging folders of runs no longer
//     alive, removed; a put-away world set aside, finished (and its record no longer naming the
//     game folder) when this vault holds its recorded whole copy, else put back when it still holds
//     its level.dat and its name is free, else left alone.
// Failures are ignored: what cannot go now goes at a later command.
void tidy_leftovers(const Vault& vault);

}  // namespace corvanel
