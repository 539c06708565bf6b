// The `packs_overview` command: every pack installed in the game's premium_cache folders, which of
// the player's worlds (in the game and in the vault) use each one, and the pack identifiers some
// world uses that no installed pack carries. Reads only, and never fails: what cannot be read is
// left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "packs/installed_packs.h"

namespace corvanel {

struct PackInfo {
  std::string uuid;  // as the manifest writes it, or "?"
  std::string name;
  std::optional<std::string> description;
  std::string version;
  std::string category;  // "World templates", "Resource packs", "Behavior packs", "Skin packs", "Add-on"
  std::optional<std::string> icon;
  uint64_t size_bytes = 0;
  std::vector<std::string> used_by;  // world names, each once, in the order first met
};

struct PacksOverview {
  std::vector<PackInfo> packs;
  uint64_t persona_count = 0;
  uint64_t total_bytes = 0;
  std::vector<std::string> missing;  // dash-free identifiers, sorted by bytes, each once
};

// Every reference met (dash-free, duplicates kept) and, per identifier, the worlds that use it.
struct PackReferences {
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::vector<std::string>> used_by;
};

// Records one world's references (resource packs, then behavior packs, in file order).
void world_pack_refs(PackReferences& refs, const std::filesystem::path& world_folder, const std::string& world_name);

// The category shown for a pack kind.
std::string pack_category(std::string_view kind);
PackInfo pack_info(const InstalledPack& pack, const PackReferences& refs);

// Stable: by category, then by name, both by their bytes.
void sort_packs_by_keys(std::vector<PackInfo>& packs);

// The referenced identifiers that are not installed, in their order (duplicates kept).
std::vector<std::string> keep_not_installed(const std::vector<std::string>& ids,
                                            const std::unordered_set<std::string>& installed);

PacksOverview packs_overview_work();

}  // namespace corvanel
