// What a player sees after a command: the tool's overview, which is what the page shows (the
// game's worlds, the library, the backups), with the content of each world it shows read from the
// disk, so the sweep can tell a whole world from a half one.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../tool_process.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

// One world the overview shows, and the fingerprint of what is on the disk for it (empty when
// that is no whole world or archive).
struct ShownWorld {
  std::string where;  // "game folder Meadow", "library world w…", "backup {path}"
  std::filesystem::path path;
  std::string fingerprint;
  std::string key;  // the game folder's name, the library id or, of a backup, its world's id
};

struct PlayerView {
  std::string error;  // why the overview could not be read; empty when it was
  std::filesystem::path vault_root;
  std::vector<ShownWorld> game;
  std::vector<ShownWorld> library;
  std::vector<ShownWorld> backups;
  nlohmann::json overview;  // as the tool answered it

  const ShownWorld* library_world(const std::string& id) const;
  const ShownWorld* game_world(const std::string& folder) const;
  // The overview's entry of the game folder or library id; null when it shows none.
  const nlohmann::json* live_entry(const std::string& folder) const;
  const nlohmann::json* vault_entry(const std::string& id) const;
};

// The first world of `place` that holds the content `fingerprint`; null when none does.
const ShownWorld* with_content(const std::vector<ShownWorld>& place, const std::string& fingerprint);

// Reads the overview through `work overview`, as the page asks for it.
PlayerView look_as_player(const PlayerFolders& folders, const testing::ToolLaunch& launch);

}  // namespace corvanel::sweep
