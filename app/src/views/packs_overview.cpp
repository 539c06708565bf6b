/*
 * Joins the packs that worlds refer to with the packs installed, using dash-free identifiers as
 * the key. The references are gathered first, because pack_info looks up each pack's users in
 * them; game worlds come before vault worlds, which sets the order of the names. The identifiers
 * no installed pack carries are worked out last, once every readable pack folder has been listed.
 */
#include "views/packs_overview.h"

#include <algorithm>

#include "commands/vault_opener.h"
#include "game/installations.h"
#include "packs/world_packs.h"
#include "vault/library.h"
#include "views/world_lookups.h"

namespace corvanel {

void world_pack_refs(PackReferences& refs, const std::filesystem::path& world_folder, const std::string& world_name) {
  const WorldPackRefs found = read_world_pack_refs(world_folder);
  for (const auto* list : {&found.resource, &found.behavior}) {
    for (const WorldPackRef& ref : *list) {
      // Only the dashes go and the letter case stays, so "0a1b-2c3d" meets "0a1b2c3d" but not
      // "0A1B2C3D".
      std::string id = strip_dashes(ref.pack_id);
      std::vector<std::string>& names = refs.used_by[id];
      // A world naming the pack in both lists, or two worlds sharing a name, adds the name once.
      if (std::find(names.begin(), names.end(), world_name) == names.end()) names.push_back(world_name);
      refs.ids.push_back(std::move(id));
    }
  }
}

std::string pack_category(std::string_view kind) {
  if (kind == "world_templates") return "World templates";
  if (kind == "resource_packs") return "Resource packs";
  if (kind == "behavior_packs") return "Behavior packs";
  if (kind == "skin_packs") return "Skin packs";
  return "Add-on";
}

PackInfo pack_info(const InstalledPack& pack, const PackReferences& refs) {
  PackInfo info;
  info.uuid = pack.uuid;
  info.name = pack.name;
  info.description = pack.description;
  info.version = pack.version;
  info.category = pack_category(pack.kind);
  info.icon = pack.icon;
  info.size_bytes = pack.size_bytes;
  // A pack no world uses has no entry, and its list of users stays empty.
  if (auto users = refs.used_by.find(strip_dashes(pack.uuid)); users != refs.used_by.end()) {
    info.used_by = users->second;
  }
  return info;
}

void sort_packs_by_keys(std::vector<PackInfo>& packs) {
  // std::string compares by its bytes as unsigned chars, a leading part first.
  std::stable_sort(packs.begin(), packs.end(), [](const PackInfo& a, const PackInfo& b) {
    if (a.category != b.category) return a.category < b.category;
    return a.name < b.name;
  });
}

std::vector<std::string> keep_not_installed(const std::vector<std::string>& ids,
                                            const std::unordered_set<std::string>& installed) {
  std::vector<std::string> kept;
  for (const std::string& id : ids) {
    if (!installed.contains(id)) kept.push_back(id);
  }
  return kept;
}

PacksOverview packs_overview_work() {
  PackReferences refs;
  for (const GameWorldListing& listing : list_game_world_listings()) {
    for (const GameWorld& world : listing.worlds) {
      world_pack_refs(refs, listing.worlds_dir / world.folder, world_display_name(world));
    }
  }
  // When the vault cannot be opened or listed, the references from the game's worlds still stand.
  if (auto vault = open_vault(); vault.ok()) {
    if (auto library = list_library_worlds(*vault); library.ok()) {
      for (const LibraryWorld& world : *library) world_pack_refs(refs, world.world, world.name);
    }
  }

  PacksOverview overview;
  std::unordered_set<std::string> installed;
  for (const PackRoot& root : pack_roots()) {
    auto listed = list_installed_packs(root.cache_dir);
    // One unreadable folder is skipped without losing the packs of the others.
    if (!listed.ok()) continue;
    overview.persona_count += listed->persona_count;
    for (const InstalledPack& pack : listed->packs) {
      installed.insert(strip_dashes(pack.uuid));
      overview.packs.push_back(pack_info(pack, refs));
    }
  }
  sort_packs_by_keys(overview.packs);
  // Must wait until all the folders are listed: an identifier absent from one may be installed in
  // another.
  overview.missing = keep_not_installed(refs.ids, installed);
  // The sort has to come before the erase, since std::unique drops only neighbouring duplicates:
  // A2, b1, A2 would otherwise stay three entries.
  std::sort(overview.missing.begin(), overview.missing.end());
  overview.missing.erase(std::unique(overview.missing.begin(), overview.missing.end()), overview.missing.end());
  for (const PackInfo& pack : overview.packs) overview.total_bytes += pack.size_bytes;
  return overview;
}

}  // namespace corvanel
