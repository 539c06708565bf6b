// The game's folders for tests of the views: a GDK user's worlds folder and premium_cache under
// the roaming folder of ScopedUserFolders, packs with a manifest, and a world's pack lists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace corvanel::testing {

// roaming/Minecraft Bedrock/Users/{user}/games/com.mojang/minecraftWorlds (created).
std::filesystem::path gdk_worlds_dir(const ScopedUserFolders& folders, const std::string& user = "u1");
// local/mcpelauncher/games/com.mojang/minecraftWorlds, the launcher's worlds folder (created).
std::filesystem::path launcher_worlds_dir(const ScopedUserFolders& folders);
// roaming/Minecraft Bedrock/premium_cache (created).
std::filesystem::path gdk_premium_cache(const ScopedUserFolders& folders);

// A pack folder with a manifest naming `uuid` and `name`, and pack_icon.png holding `icon` when given.
void write_pack(const std::filesystem::path& folder, const std::string& uuid, const std::string& name,
                const std::optional<std::string>& icon = std::nullopt);

// world_resource_packs.json and world_behavior_packs.json listing these pack ids.
void write_pack_refs(const std::filesystem::path& world, const std::vector<std::string>& resource,
                     const std::vector<std::string>& behavior = {});

// A meta.json for a library world with these members (absent ones as null).
std::string meta_json(const std::optional<std::string>& origin_folder,
                      const std::optional<int64_t>& source_last_played = std::nullopt,
                      const std::vector<std::string>& past_folders = {},
                      const std::optional<std::string>& source = std::nullopt);

}  // namespace corvanel::testing
