/*
 * Names the packs of a Realm slot and finds its picture, as far as possible from local files.
 * scan_worlds or slot_lookups gathers the tables; pack_history turns the seed into one world's
 * history and passes it to pack_history_entries, which works from memory alone. Ids meet through
 * match_pack_ids, so a key stored with dashes would not be found.
 */
#include "views/realm_slot_packs.h"

#include <algorithm>

#include "signin/xbox_profile.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// try_emplace leaves an existing entry alone, so the first world scanned gives the name. Ids go in
// as the history reader returns them and must be dash-free already.
void add_history_names(KnownPacks& known, const fs::path& world_folder) {
  for (PackHistoryEntry& entry : read_world_pack_history(world_folder)) {
    known.try_emplace(std::move(entry.id), KnownPack{std::move(entry.name), std::nullopt});
  }
}

// The history of the first same-seed folder that has one, with repeats of the entry before dropped.
std::vector<PackHistoryEntry> same_seed_history(const std::optional<std::string>& seed, const SeedIndex& seeds) {
  if (!seed) return {};
  const auto folders = seeds.folders.find(*seed);
  if (folders == seeds.folders.end()) return {};
  for (const fs::path& folder : folders->second) {
    std::vector<PackHistoryEntry> history;
    for (PackHistoryEntry& entry : read_world_pack_history(folder)) {
      // Neighbours alone are compared: A, A, B, A becomes A, B, A. Positions matter, as
      // pack_history_entries pairs them with the slot's packs.
      if (!history.empty() && history.back().id == entry.id && history.back().name == entry.name) continue;
      history.push_back(std::move(entry));
    }
    if (!history.empty()) return history;
  }
  return {};
}

}  // namespace

std::string pack_id_key(std::string_view id) { return lower_case_text(strip_dashes(id)); }

KnownPacks scan_worlds(const LocalWorlds& local, const std::vector<InstalledPacks>& pack_roots) {
  KnownPacks known;
  for (const GameWorldListing& listing : local.game) {
    for (const GameWorld& world : listing.worlds) add_history_names(known, listing.worlds_dir / world.folder);
  }
  for (const LibraryWorld& world : local.library) add_history_names(known, world.world);
  for (const InstalledPacks& root : pack_roots) {
    // Assignment, unlike try_emplace, replaces a name from a history, and a later root wins over
    // an earlier one. Letter case is kept, so one id written in two cases makes two entries.
    for (const InstalledPack& pack : root.packs) known[strip_dashes(pack.uuid)] = KnownPack{pack.name, pack.icon};
  }
  return known;
}

KnownPacks scan_worlds() { return scan_worlds(list_local_worlds(), list_all_installed_packs()); }

SlotLookups slot_lookups() {
  const LocalWorlds local = list_local_worlds();
  const std::vector<InstalledPacks> roots = list_all_installed_packs();
  return SlotLookups{scan_worlds(local, roots), worlds_by_seed(local), world_templates(roots)};
}

const KnownPack* match_pack_ids(const KnownPacks& known, std::string_view id) {
  // The pointer leads into known and lasts as long as that entry does. "0A1B-2C3D" finds the key
  // "0a1b2c3d", else "0A1B2C3D".
  if (auto lowered = known.find(pack_id_key(id)); lowered != known.end()) return &lowered->second;
  if (auto as_written = known.find(strip_dashes(id)); as_written != known.end()) return &as_written->second;
  return nullptr;
}

std::vector<SlotPack> pack_history_entries(const std::vector<std::string>& slot_packs, const KnownPacks& known,
                                           const std::vector<PackHistoryEntry>& history,
                                           const std::vector<SlotPackRef>& stored) {
  std::vector<SlotPack> packs;
  for (size_t i = 0; i < slot_packs.size(); ++i) {
    const std::string& id = slot_packs[i];
    if (const KnownPack* pack = match_pack_ids(known, id)) {
      packs.push_back({pack->name, pack->icon, true});
      continue;
    }
    const std::string key = pack_id_key(id);
    // The search stops at the first entry for the ref. If its pack id is unknown, the history is
    // next, not a second entry of the same ref.
    const auto paired = std::find_if(stored.begin(), stored.end(),
                                     [&](const SlotPackRef& entry) { return pack_id_key(entry.ref) == key; });
    if (paired != stored.end()) {
      if (const KnownPack* pack = match_pack_ids(known, paired->pack_id)) {
        packs.push_back({pack->name, pack->icon, true});
        continue;
      }
    }
    if (!history.empty()) {
      // The index also counts packs named by the steps above. With two history entries, packs 0
      // and 1 take their own and packs 2 and up take the first.
      const PackHistoryEntry& entry = i < history.size() ? history[i] : history.front();
      const KnownPack* pack = match_pack_ids(known, entry.id);
      packs.push_back({entry.name, pack ? pack->icon : std::nullopt, true});
      continue;
    }
    packs.push_back({"Add-on", std::nullopt, false});
  }
  return packs;
}

std::vector<SlotPack> pack_history(const std::vector<std::string>& slot_packs, const std::optional<std::string>& seed,
                                   const KnownPacks& known, const SeedIndex& seeds,
                                   const std::vector<SlotPackRef>& stored) {
  return pack_history_entries(slot_packs, known, same_seed_history(seed, seeds), stored);
}

std::optional<std::string> slot_icon(const std::optional<std::string>& seed,
                                     const std::optional<std::string>& world_template_image, const SeedIndex& seeds,
                                     const TemplateIconMap& templates) {
  if (seed) {
    if (auto folders = seeds.folders.find(*seed); folders != seeds.folders.end()) {
      // A local picture ends the search, so the download below runs only when there is none. A
      // failed download means no picture, not an error.
      if (auto icon = world_icon_data_url(folders->second, templates)) return icon;
    }
  }
  if (!world_template_image) return std::nullopt;
  Result<std::string> picture = download_data_url(*world_template_image);
  if (!picture.ok()) return std::nullopt;
  return std::move(picture).value();
}

}  // namespace corvanel
