// How a library world's folder changes content without ever leaving the world without a whole
// copy. A new copy is always made in library/{id}/world.new, verified, and only then put in place:
//   - a new world: world.new is renamed to world (which must not exist);
//   - a replacement: world.new and world are exchanged atomically, so world holds the new copy and
//     world.new the old one, which is then removed. Where the file system cannot exchange two
//     folders, world goes to world.old, world.new to world, and world.old is removed (each old copy
//     renamed whole into trash first, so none is ever left half removed); a crash
//     between the two renames is rolled back by the library listing (world.old goes back).
// Leftover world.new and world.old beside a complete world are cleared by the next save or update
// of that world, never by a listing, which may run beside a save.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace corvanel {

// {dir}/world.new: where the new copy of a world is made.
std::filesystem::path staged_world_dir(const std::filesystem::path& world_folder);

// Removes world.new and world.old left by an interrupted copy or swap, but only while {dir}/world
// holds level.dat (otherwise world.old may be the only whole copy), and world.old only while a
// backup of the world holds it (vault/removal_gate.h). Failures are ignored.
void clear_swap_leftovers(const std::filesystem::path& world_folder);

// Puts the verified copy {dir}/world.new in place of {dir}/world as described above, on disk when
// this returns, and gives where the old copy now lies (world.new or world.old) for
// discard_replaced_copy. Fails with "replacing {}" ({dir}/world) over the file system's error; on
// failure {dir}/world still holds a whole copy (the old one, or the new one once exchanged).
Result<std::filesystem::path> swap_in_staged_world(const std::filesystem::path& world_folder);

// Removes `replaced`, the copy a swap replaced (what swap_in_staged_world gave), which a backup made
// before the swap holds, through trash (vault/removal_gate.h). Called once the world's record
// describes the new copy, so a failure here, which fails the command with "replacing {}"
// ({dir}/world), leaves the record right and the leftover to the tidy-up.
Status discard_replaced_copy(const std::filesystem::path& replaced);

// Renames {dir}/world.new to {dir}/world for a world that has no world folder yet, on disk when this
// returns; fails with "creating {}" ({dir}/world) over the file system's error (also when world
// exists).
Status place_staged_world(const std::filesystem::path& world_folder);

// Renames `from` to `to` only when nothing is at `to`; the file system's error alone on failure
// (EEXIST when `to` exists, even as an empty folder).
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvanel
