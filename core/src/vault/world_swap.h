// How a library world's folder changes content without ever leaving the world without a whole
// copy. A new copy is always made in library/{id}/world.new, verified, and only then put in place:
//   - a new world: world.new is renamed to world (which must not exist);
//   - a replacement: before anything is copied, the note .corvanel-swap records which folder
//     world.new is (its inode). world.new and world are then exchanged atomically, so world holds
//     the new copy and world.new the old one; where the file system cannot exchange two folders,
//     world goes to world.old and world.new to world (a crash between the two renames is rolled
//     back by the library listing). Once the record describes the new copy, the replaced copy goes
//     whole into trash, and the note last.
// So a world.new beside a whole world is the copy being made while the note names it (or before
// the note was written), and otherwise the copy a replacement replaced, which is settled like
// world.old: it goes only once a backup of the world holds it, and one that no backup holds is
// first written as a backup of its own, so it stays where the player finds it, never holds up a
// later replacement and is never proved again. The tidy-up (vault/leftovers.h) and every
// replacement settle such leftovers first; a listing, which may run beside a replacement, never
// does.
#pragma once

#include <filesystem>

#include "util/error.h"
#include "vault/vault.h"

namespace corvanel {

// {dir}/world.new: where the new copy of a world is made.
std::filesystem::path staged_world_dir(const std::filesystem::path& world_folder);

// Settles what an interrupted replacement left beside a whole {dir}/world, as described above,
// through the removal gate, with `vault` the vault {dir} lies in. Nothing is settled beside a
// world without its level.dat (world.old may then be the only whole copy). True when nothing is
// left that holds up a new replacement. Failures are ignored: what cannot go now stays for later.
bool settle_swap_leftovers(const Vault& vault, const std::filesystem::path& world_folder);

// Puts {dir}/world.old back as {dir}/world where a replacement stopped between its two renames
// (world gone, or an empty folder, and world.old whole): the record still describes the old
// content. A `world` with files but no level.dat is no such leftover (what is left of it may hold
// the world's newest progress), so nothing is rolled back over it. The listing and the tidy-up
// both call it; failures leave things as they were.
void roll_back_interrupted_swap(const std::filesystem::path& world_folder);

// Makes {dir}/world.new, empty, for the new copy of the world in {dir}, with the note that names
// it, both on disk when this returns. Fails with "replacing {}" ({dir}/world) over the system's
// error, with nothing left of either.
Status begin_replacement(const std::filesystem::path& world_folder);

// Takes back a replacement that never reached its swap: world.new and the note.
void abandon_replacement(const std::filesystem::path& world_folder);

// Puts the verified copy {dir}/world.new in place of {dir}/world as described above, on disk when
// this returns, and gives where the old copy now lies (world.new or world.old) for
// discard_replaced_copy. Fails with "replacing {}" ({dir}/world) over the file system's error; on
// failure {dir}/world still holds a whole copy (the old one, or the new one once exchanged), and
// what the swap did is left, with its note, for settle_swap_leftovers.
Result<std::filesystem::path> swap_in_staged_world(const std::filesystem::path& world_folder);

// Removes `replaced`, the copy a swap replaced (what swap_in_staged_world gave), which a backup made
// before the swap holds, through trash (removal/removal.h), then the replacement's note. Called
// once the world's record describes the new copy, so a failure here, which fails the command with
// "replacing {}" ({dir}/world) over the file system's error, leaves the record right and the
// leftover to the tidy-up.
Status discard_replaced_copy(const std::filesystem::path& replaced);

// Renames {dir}/world.new to {dir}/world for a world that has no world folder yet, on disk when this
// returns; fails with "creating {}" ({dir}/world) over the file system's error (also when world
// exists).
Status place_staged_world(const std::filesystem::path& world_folder);

// Renames `from` to `to` only when nothing is at `to`; the file system's error alone on failure
// (EEXIST when `to` exists, even as an empty folder).
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvanel
