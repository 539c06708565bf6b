// The game's installations on this computer and the worlds each one holds. Three Windows kinds are
// found through the environment layer: the per-user folders under "Minecraft Bedrock/Users" in the
// roaming application-data folder ("GDK {user}"), the store release and the store preview packages
// under the local application-data folder ("UWP", "UWP preview"). After them come the Linux
// launcher's folders ("Linux", "Linux (Flatpak)"). Everything reads the disk anew; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nbt/level_dat.h"
#include "platform/parallel_for.h"
#include "util/error.h"

namespace corvanel {

// One installation's worlds folder.
struct WorldRoot {
  std::string label;                 // "GDK {user}", "UWP", "UWP preview", "Linux", "Linux (Flatpak)"
  std::filesystem::path worlds_dir;  // the installation's com.mojang/minecraftWorlds; may not exist
};

// One world folder inside a worlds folder.
struct GameWorld {
  std::string folder;  // the folder's own name, invalid bytes as U+FFFD
  // The level.dat summary, or why it could not be read or decoded.
  Result<LevelSummary> summary = Error("level.dat not read");
  // levelname.txt trimmed of white space; absent when missing, unreadable, too large or not UTF-8.
  std::optional<std::string> level_name_txt;
  uint64_t size_bytes = 0;  // the regular files' total size
  bool has_icon = false;    // whether world_icon.jpeg is a file
};

// levelname.txt is read only up to this size; a larger one counts as unreadable.
inline constexpr uint64_t kMaxLevelNameTxtBytes = 1024 * 1024;

// The installations in their fixed order (GDK users sorted by name in byte order, then UWP, UWP
// preview, Linux, Linux (Flatpak)). Fails with the system's error when the GDK Users folder exists
// but cannot be listed, and with "no Bedrock com.mojang directory found (is Minecraft installed?)"
// when none is found.
Result<std::vector<WorldRoot>> find_world_roots();

// The worlds of one worlds folder, most recently played first (unknown last, listing order kept
// among equals). Only real folders (no links) holding a level.dat file count, and none of the
// store's own staging folders (game/staging_names.h). Fails with the
// system's error when the folder or one of its entries cannot be read. Each folder is read as one
// step of `each`, so a caller may read them side by side; the result is the same.
Result<std::vector<GameWorld>> list_game_worlds(const std::filesystem::path& worlds_dir,
                                                const ParallelFor& each = one_after_another);

// The name a game world is shown under: level.dat's LevelName (even empty), else levelname.txt
// (even empty), else "<unnamed>".
std::string world_display_name(const GameWorld& world);

// The content of `folder`/levelname.txt trimmed of white space, or absent (see GameWorld).
std::optional<std::string> read_level_name_txt(const std::filesystem::path& folder);

}  // namespace corvanel
