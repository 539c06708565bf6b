// The vault a corvanel-tool run works on: --vault DIR, else the root config.json names (nothing is
// written to config.json), with library/, backups/ and exports/ created and the retention of its
// settings.json; and the JSON form of a library world.
#pragma once

#include <nlohmann/json.hpp>

#include "subcommand.h"
#include "util/error.h"
#include "vault/library.h"
#include "vault/vault.h"
#include "vault/vault_lock.h"

namespace corvanel::tool {

Result<Vault> open_tool_vault(const ToolOptions& options);
// The same vault opened as the program's changing commands open it (open_vault_for_change): its
// lock held (waiting for another holder), a killed move settled and what killed commands left tidied.
Result<LockedVault> open_tool_vault_for_change(const ToolOptions& options);

// id, name and the rest of the listed record, absent values as null.
nlohmann::ordered_json library_world_json(const LibraryWorld& world);

}  // namespace corvanel::tool
