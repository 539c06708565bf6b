// How a world leaves the library so that a removal cut short is never listed as a world and can be
// finished or undone. One rename takes library/{id}/world out of the listing whole, as
// library/{id}/world.removing, and that rename is on disk before anything is removed; the world is
// then taken apart with its folder and record.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.h"
#include "vault/vault.h"

namespace corvanel {

// {dir}/world.removing: a library world set aside while it is removed.
std::filesystem::path removing_world_dir(const std::filesystem::path& world_folder);

// Removes library/{id} as described above: once the world is set aside and that is on disk, the
// folder goes whole into trash (vault/removal_gate.h, discard_verified). The caller has made
// whatever copy must outlive the world (and holds the meta lock's callers off through the vault
// lock). Fails with "removing {}" (the library folder) over the file system's error; a failure
// before the world was set aside changes nothing, one after it leaves what settle_world_removal or
// the trash's tidy-up finishes.
Status take_world_apart(const Vault& vault, std::string_view id);

// What a removal cut short left in `world_folder` (library/{id} with world.removing and no world):
// finished through the removal gate when the record names a kept ("-deleted") backup of
// backups/{id} that is whole, holds the recorded content and the same content as the world set
// aside; otherwise the world is put back (one that lost its level.dat stays set aside). Failures
// are ignored: what cannot be settled now is settled at a later command.
void settle_world_removal(const Vault& vault, const std::filesystem::path& world_folder);

}  // namespace corvanel
