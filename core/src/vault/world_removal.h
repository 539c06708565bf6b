// How a world leaves the library so that a removal cut short is never listed as a world and can be
// finished or undone. One rename takes library/{id}/world out of the listing whole, as
// library/{id}/world.removing, and that rename is on disk before anything is removed; the world is
// then taken apart level.dat first, and its folder with the record goes last.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.h"
#include "vault/vault.h"

namespace corvanel {

// {dir}/world.removing: a library world set aside while it is removed.
std::filesystem::path removing_world_dir(const std::filesystem::path& world_folder);

// Removes library/{id} as described above. The caller has made whatever copy must outlive the world
// (and holds the meta lock's callers off through the vault lock). Fails with "removing {}" (the
// library folder) over the file system's error; a failure before the world was set aside changes
// nothing, one after it leaves what settle_world_removal finishes.
Status take_world_apart(const Vault& vault, std::string_view id);

// What a removal cut short left in `world_folder` (library/{id} with world.removing and no world):
// finished when the record names a kept ("-deleted") backup of backups/{id} that is still whole and
// holds exactly the recorded content, or when the taking apart had begun (level.dat gone);
// otherwise the world is put back. Failures are ignored: what cannot be settled now is settled at a later command.
void settle_world_removal(const Vault& vault, const std::filesystem::path& world_folder);

}  // namespace corvanel
