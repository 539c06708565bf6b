// The removals of a vault move, piece by piece. A piece is what a vault lays out in its folder: a
// library world (library/{id}, compared by its world folder), a backup file (backups/{key}/{file}),
// an export (exports/{file}) and settings.json.
//
// The move itself removes what it has just copied and verified, with both vaults held. The
// settling of a killed move proves each piece again, through the removal gate
// (vault/removal_gate.h), against the vault config.json names: between the kill and the settling
// the player may have saved a world into either folder of the move, and what one side lacks is
// never removed with the move's copy.
#pragma once

#include <filesystem>
#include <optional>

#include "util/error.h"
#include "vault/vault.h"

namespace corvanel {

// The move's own removal of `tree`, whose copy it has verified and recorded
// (removal/removal.h's discard_verified_unless_link: a link there stays, with what it names). Fails
// with "removing {tree}" over the system's error, or the removal's words for a link or a mount point
// it left.
Status discard_moved(const std::filesystem::path& tree);

// Settles each piece that `folder` holds laid out as a vault: it goes when `proof` holds the same
// at its own place; otherwise, when `place_in` is given and lacks that piece, it is renamed to its
// place there (library worlds after the rest, so a vault never holds a library world before the
// pieces that go with it); otherwise it stays where it is. Anything that is no piece stays too.
// The folders the pieces leave empty go, library first, with the trash of ended runs and the
// abandoned temporaries in them. Every piece is tried; fails with the first failure: "removing {}"
// or "moving {} into {}" over the system's error, or a flush's failure.
Status settle_pieces(const std::filesystem::path& folder, const Vault& proof,
                     const std::optional<std::filesystem::path>& place_in);

// Settles `staging`, the incoming folder of a move whose copy was never verified, against the vault
// in force: a piece goes only while `in_force` holds its source whole (a library world listed with
// its level.dat, or the same file there as a regular file), through the gate when it holds the same
// and else as the move's staging. A piece whose source is missing or not whole there stays, and so
// does `staging` with it; otherwise `staging` goes with the folders its pieces leave empty. Fails
// with the gate's first failure ("removing {}" over the system's error).
Status settle_staging(const std::filesystem::path& staging, const Vault& in_force);

}  // namespace corvanel
