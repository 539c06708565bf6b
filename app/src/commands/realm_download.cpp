/*
 * Brings the world of one Realm slot into the vault. The run opens the vault for change, gets the
 * token, settles the slot, asks for its name and seed, fetches the archive into exports/ and
 * imports it. The two seeds are compared so that the answer can tell when an older world arrived.
 * A failed fetch or import ends the run, while unreadable slot facts only drop that comparison.
 */
#include "commands/realm_download.h"

#include <charconv>

#include "commands/realm_fetch.h"
#include "commands/vault_opener.h"
#include "mcworld/mcworld.h"
#include "realms/realms_slots.h"
#include "removal/removal.h"
#include "signin/session.h"
#include "vault/imports.h"
#include "vault/layout.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// Reads the whole text as a number or gives none: "+12" and "-12" pass, while "12x" stops short of
// the end and a value beyond 64 bits sets the error code.
std::optional<int64_t> signed_decimal(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // from_chars takes a "-" itself but no "+"; a second sign is not a number.
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct SlotFacts {
  std::optional<std::string> slot_name;
  std::optional<std::string> seed;
};

// What the service says the slot holds now; none when the Realm cannot be read.
std::optional<SlotFacts> slot_facts(const XstsToken& token, int64_t realm_id, int64_t slot) {
  Result<RealmInfo> info = get_realm(token, realm_id);
  if (!info.ok()) return std::nullopt;
  for (const SlotSettings& settings : info->slots) {
    if (settings.slot_id == slot) return SlotFacts{settings.slot_name, settings.seed};
  }
  return std::nullopt;
}

}  // namespace

// The result points into `realms`, so it is valid only while that vector lives unchanged.
const Realm* find_realm_by_id(const std::vector<Realm>& realms, int64_t realm_id) {
  for (const Realm& realm : realms) {
    if (realm.id == realm_id) return &realm;
  }
  return nullptr;
}

fs::path realm_download_path(const Vault& vault, int64_t realm_id, int64_t slot) {
  return exports_dir(vault.root) / ("realm-" + std::to_string(realm_id) + "-slot" + std::to_string(slot) + ".mcworld");
}

// Without both seeds there is no ground to call the world older. The comparison is by value, so
// "+7" matches 7; a slot seed that is no number counts as different.
bool is_older_world(const std::optional<std::string>& slot_seed, std::optional<int64_t> archive_seed) {
  if (!slot_seed || !archive_seed) return false;
  return signed_decimal(*slot_seed) != archive_seed;
}

Result<std::string> realm_download_work(AppHandle& app, int64_t realm_id, std::optional<int64_t> slot,
                                        std::string name) {
  // Held for the whole run: the vault gains a world and its temporary archives lie in exports/.
  CV_TRY_ASSIGN(const LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  CV_TRY_ASSIGN(const XstsToken token, current_session());
  if (!slot) {
    CV_TRY_ASSIGN(const std::vector<Realm> realms, list_realms(token));
    const Realm* realm = find_realm_by_id(realms, realm_id);
    if (!realm || !realm->active_slot) return Error("could not tell which slot to download");
    // Copies the number out, since `realms` ends with this block.
    slot = realm->active_slot;
  }
  const std::optional<SlotFacts> facts = slot_facts(token, realm_id, *slot);
  CV_TRY_ASSIGN(const DownloadAddress address, download_address(token, realm_id, *slot));
  const fs::path archive = realm_download_path(vault, realm_id, *slot);
  DownloadProgress progress{app, name};
  CV_TRY_STATUS(fetch_realm_archive(address, archive, &progress));

  // The seed is read from the archive, so this has to come before its removal below.
  const bool older = facts && is_older_world(facts->seed, archive_seed(archive));
  CV_TRY_ASSIGN(const ImportOutcome outcome,
                import_world(vault, archive, now_stamp(), RealmSlotBinding{realm_id, *slot}));
  // The transfer's archive goes once the vault holds what it brought.
  remove_store_temporary(archive);
  CV_TRY_STATUS(set_world_source(vault, outcome.world.id, "realm"));

  const std::string& world_name = outcome.world.name;
  // Answered ahead of the older-world notice, so a copy the vault already holds gets this sentence
  // even when the seeds differ.
  if (outcome.kind == ImportOutcome::Kind::AlreadyThere) {
    return "\"" + world_name + "\" is already in your vault and has not changed since you copied it";
  }
  if (!older) return "\"" + world_name + "\" is now in your vault";
  // Names both worlds: the one that arrived and the one the slot holds now, with the caller's
  // `name` standing in when the service gave no slot name.
  return "Minecraft's saved copy of slot " + std::to_string(*slot) + " is an older world \u2014 \"" + world_name +
         "\", not \"" + facts->slot_name.value_or(name) +
         "\" \u2014 so that is what came into your vault. Minecraft only saves a slot again once somebody plays "
         "there.";
}

}  // namespace corvanel
