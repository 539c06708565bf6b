/*
 * Turns a world's pack lists and pack histories into flat lists of identifiers, versions and
 * names. Both readers go through read_game_json_or_null and member, which answer null for what is
 * absent, so a type check at each step is enough to skip a bad file or entry and keep the rest.
 * The lists keep identifiers as written, while the histories pass them through strip_dashes.
 */
#include "packs/world_packs.h"

#include "packs/installed_packs.h"
#include "packs/pack_json.h"

namespace corvanel {
namespace {

using nlohmann::json;
using packs_detail::member;

std::vector<WorldPackRef> read_refs(const std::filesystem::path& file) {
  std::vector<WorldPackRef> refs;
  const json list = packs_detail::read_game_json_or_null(file);
  if (!list.is_array()) return refs;
  for (const json& entry : list) {
    const json& pack_id = member(entry, "pack_id");
    // An empty text passes and is kept; only a missing or non-text pack_id drops the entry.
    if (!pack_id.is_string()) continue;
    refs.push_back({pack_id.get<std::string>(), version_text(member(entry, "version"))});
  }
  return refs;
}

// en_US, else the first text by key in byte order, else the name itself when it is a text.
std::optional<std::string> history_name(const json& name) {
  if (const json& en_us = member(name, "en_US"); en_us.is_string()) return en_us.get<std::string>();
  if (name.is_object()) {
    // nlohmann's default object sorts its keys, so {"fr_FR": "Chateau", "de_DE": "Burg"} gives
    // "Burg".
    for (const auto& [key, value] : name.items()) {
      if (value.is_string()) return value.get<std::string>();
    }
    return std::nullopt;
  }
  if (name.is_string()) return name.get<std::string>();
  return std::nullopt;
}

}  // namespace

std::string strip_dashes(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    if (c != '-') out += c;
  }
  return out;
}

WorldPackRefs read_world_pack_refs(const std::filesystem::path& world_folder) {
  WorldPackRefs refs;
  refs.resource = read_refs(world_folder / "world_resource_packs.json");
  refs.behavior = read_refs(world_folder / "world_behavior_packs.json");
  return refs;
}

std::vector<PackHistoryEntry> read_world_pack_history(const std::filesystem::path& world_folder) {
  std::vector<PackHistoryEntry> entries;
  for (const char* file : {"world_resource_pack_history.json", "world_behavior_pack_history.json"}) {
    const json history = packs_detail::read_game_json_or_null(world_folder / file);
    const json& packs = member(history, "packs");
    if (!packs.is_array()) continue;
    for (const json& pack : packs) {
      const std::optional<std::string> name = history_name(member(pack, "name"));
      // When history_name picks an empty text, the whole entry is dropped; a later translation is
      // not tried.
      if (!name || name->empty()) continue;
      // Each identifier gets its own entry, so one pack can add two with the same name.
      for (const char* key : {"uuid", "source_uuid"}) {
        const json& id = member(pack, key);
        if (id.is_string() && !id.get_ref<const std::string&>().empty()) {
          entries.push_back({strip_dashes(id.get<std::string>()), *name});
        }
      }
    }
  }
  return entries;
}

}  // namespace corvanel
