// What a killed command left in and beside the game's worlds folders: the copies play staged and
// the worlds put away set aside, and their tidy-up.
#pragma once

#include "vault/vault.h"

namespace corvanel {

// Tidies, with the vault lock held by the caller, in each of the game's worlds folders (and beside
// it): play staging folders of runs no longer alive, removed; a put-away world set aside, finished
// (and its record no longer naming the game folder) when this vault holds its recorded whole copy,
// else put back when it still holds its level.dat and its name is free, else left alone. Failures
// are ignored: what cannot go now goes at a later command.
void tidy_game_folders(const Vault& vault);

}  // namespace corvanel
