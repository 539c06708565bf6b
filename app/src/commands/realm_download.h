// The `realm_download` command: copies the service's latest saved copy of a Realm slot's world into
// the vault, bound to that slot and marked as coming from a Realm, and tells the player when the
// copy is evidently an older world than the slot's (the service saves a slot again only once
// somebody plays there). The archive passes through the vault's exports folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/progress.h"
#include "realms/realms_worlds.h"
#include "util/error.h"
#include "vault/vault.h"

namespace corvanel {

// The first Realm of the list with this id.
const Realm* find_realm_by_id(const std::vector<Realm>& realms, int64_t realm_id);

// {exports}/realm-{id}-slot{slot}.mcworld: one name per slot, so a new download replaces a leftover.
std::filesystem::path realm_download_path(const Vault& vault, int64_t realm_id, int64_t slot);

// Whether the slot's seed text names another seed than the archive's: true only when both are known
// and the text (an optional sign, then digits, fitting 64 bits; anything else counts as different)
// is not the archive's seed.
bool is_older_world(const std::optional<std::string>& slot_seed, std::optional<int64_t> archive_seed);

// `slot` absent: the Realm's active slot. Progress counts whole mebibytes, labelled with `name`
// (the slot's world name as the page shows it).
Result<std::string> realm_download_work(AppHandle& app, int64_t realm_id, std::optional<int64_t> slot,
                                        std::string name);

}  // namespace corvanel
