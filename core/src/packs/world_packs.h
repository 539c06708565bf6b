// The packs a world uses (world_resource_packs.json, world_behavior_packs.json) and has used
// (world_resource_pack_history.json, world_behavior_pack_history.json). What cannot be read counts
// as absent; nothing here fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// One pack a world uses.
struct WorldPackRef {
  std::string pack_id;  // as the world file has it, dashes included
  std::string version;  // version_text of the entry's version
};

struct WorldPackRefs {
  std::vector<WorldPackRef> resource;
  std::vector<WorldPackRef> behavior;
};

// One identifier a world has used, with the history's name for it.
struct PackHistoryEntry {
  std::string id;    // uuid or source_uuid with every "-" removed
  std::string name;  // never empty
};

// A pack identifier as packs are matched: every "-" removed, letter case kept.
std::string strip_dashes(std::string_view id);

WorldPackRefs read_world_pack_refs(const std::filesystem::path& world_folder);
std::vector<PackHistoryEntry> read_world_pack_history(const std::filesystem::path& world_folder);

}  // namespace corvanel
