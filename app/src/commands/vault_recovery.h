// The one recovery: what commands killed at any step left around a vault is put right before a
// command changes it. The window's start, every changing command and the vault move run this same
// recovery, in the same order, with the vault's lock held.
#pragma once

#include <filesystem>

#include "commands/interrupted_move.h"
#include "util/error.h"

namespace corvanel {

// With the lock of the vault at `root` held by the caller, and before anything makes the vault's
// folders: settles a killed vault move (commands/interrupted_move.h), then tidies what other
// killed commands left in the library, the backups, the exports and the game's folders
// (vault/leftovers.h), then the temporaries of the application's own files. Fails only with the
// move's settling (settle_interrupted_move); the tidy-up runs either way, and what it cannot do
// now a later recovery does.
Result<SettledMove> recover_vault(const std::filesystem::path& root);

}  // namespace corvanel
