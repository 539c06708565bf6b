// What the Realm details show of each slot besides the service's own facts: its add-on packs by
// name (the service names them only by identifiers, not always written as the packs' manifests
// write them) and its picture. The lookup tables are built once per view call from the local
// worlds, the vault and the installed packs; nothing here fails or keeps state: whatever cannot be
// listed, read or downloaded counts as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "packs/world_packs.h"
#include "realms/realms_slots.h"
#include "views/world_lookups.h"

namespace corvanel {

struct KnownPack {
  std::string name;
  std::optional<std::string> icon;  // a data URL
};
// A dash-free pack identifier, in the letter case its history file or manifest writes -> the pack.
using KnownPacks = std::unordered_map<std::string, KnownPack>;

// One pack of a Realm slot as the page shows it. `installed` is false only for the placeholder
// "Add-on", whose name nothing local knows.
struct SlotPack {
  std::string name;
  std::optional<std::string> icon;
  bool installed = false;
  bool operator==(const SlotPack&) const = default;
};

// The three tables of one Realm details call.
struct SlotLookups {
  KnownPacks known;
  SeedIndex seeds;
  TemplateIconMap templates;
};

// Lists the local worlds and the pack roots once and builds all three tables from them.
SlotLookups slot_lookups();

// The pack histories of the game's worlds (installations in order), then of the vault's worlds,
// first name kept; then every installed pack under its dash-free uuid with its name and icon,
// replacing what a history put there.
KnownPacks scan_worlds();
KnownPacks scan_worlds(const LocalWorlds& local, const std::vector<InstalledPacks>& pack_roots);

// The entry for `id` lower-cased without dashes, else for `id` without dashes as written.
const KnownPack* match_pack_ids(const KnownPacks& known, std::string_view id);

// The slot's packs by name: the known packs first, then the pack id the saved copy's token pairs
// with the identifier, then the history of a local world with the slot's seed (by position, else
// its first entry), else "Add-on".
std::vector<SlotPack> pack_history(const std::vector<std::string>& slot_packs, const std::optional<std::string>& seed,
                                   const KnownPacks& known, const SeedIndex& seeds,
                                   const std::vector<SlotPackRef>& stored);
std::vector<SlotPack> pack_history_entries(const std::vector<std::string>& slot_packs, const KnownPacks& known,
                                           const std::vector<PackHistoryEntry>& history,
                                           const std::vector<SlotPackRef>& stored);

// The picture of a local world with the slot's seed, else the service's picture of the slot
// downloaded into a data URL, else none.
std::optional<std::string> slot_icon(const std::optional<std::string>& seed,
                                     const std::optional<std::string>& world_template_image, const SeedIndex& seeds,
                                     const TemplateIconMap& templates);

// A pack identifier in the one form the Realm views compare in: lower case, without dashes.
std::string pack_id_key(std::string_view id);

}  // namespace corvanel
