/*
 * Builds the folder trees and JSON files that a test's code then reads. The folder helpers create
 * their tree below the roaming or local folder of a ScopedUserFolders and return its deepest
 * folder, which a caller can extend with a world or pack name and pass to the writers. Nothing is
 * kept between calls, and asking for the same folder twice is harmless because create_directories
 * accepts an existing tree.
 */
#include "testing/game_fixtures.h"

#include <nlohmann/json.hpp>

namespace corvanel::testing {

namespace fs = std::filesystem;

fs::path gdk_worlds_dir(const ScopedUserFolders& folders, const std::string& user) {
  const fs::path dir =
      folders.roaming() / "Minecraft Bedrock" / "Users" / user / "games" / "com.mojang" / "minecraftWorlds";
  fs::create_directories(dir);
  return dir;
}

fs::path launcher_worlds_dir(const ScopedUserFolders& folders) {
  const fs::path dir = folders.local() / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds";
  fs::create_directories(dir);
  return dir;
}

fs::path gdk_premium_cache(const ScopedUserFolders& folders) {
  const fs::path dir = folders.roaming() / "Minecraft Bedrock" / "premium_cache";
  fs::create_directories(dir);
  return dir;
}

void write_pack(const fs::path& folder, const std::string& uuid, const std::string& name,
                const std::optional<std::string>& icon) {
  // Brace lists of pairs that begin with a string become JSON objects, while {1, 0, 0} begins with
  // a number and stays an array.
  nlohmann::json manifest = {{"format_version", 2},
                             {"header", {{"uuid", uuid}, {"name", name}, {"version", {1, 0, 0}}}}};
  write_file(folder / "manifest.json", manifest.dump());
  if (icon) write_file(folder / "pack_icon.png", *icon);
}

void write_pack_refs(const fs::path& world, const std::vector<std::string>& resource,
                     const std::vector<std::string>& behavior) {
  const auto list = [](const std::vector<std::string>& ids) {
    // Starting from an explicit array makes an empty list dump as [] where a default value would
    // dump as null; the one id "a" gives [{"pack_id":"a","version":[1,0,0]}].
    nlohmann::json out = nlohmann::json::array();
    for (const std::string& id : ids) out.push_back({{"pack_id", id}, {"version", {1, 0, 0}}});
    return out.dump();
  };
  write_file(world / "world_resource_packs.json", list(resource));
  write_file(world / "world_behavior_packs.json", list(behavior));
}

std::string meta_json(const std::optional<std::string>& origin_folder, const std::optional<int64_t>& source_last_played,
                      const std::vector<std::string>& past_folders, const std::optional<std::string>& source) {
  nlohmann::json meta = {{"origin", "test"}, {"past_folders", past_folders}};
  meta["origin_folder"] = origin_folder ? nlohmann::json(*origin_folder) : nlohmann::json(nullptr);
  meta["source_last_played"] = source_last_played ? nlohmann::json(*source_last_played) : nlohmann::json(nullptr);
  // Unlike the two members above, which keep their key with null, an absent source leaves its key
  // out.
  if (source) meta["source"] = *source;
  return meta.dump();
}

}  // namespace corvanel::testing
