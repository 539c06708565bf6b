/*
 * Runs the tool's overview and pairs each world it names with a fingerprint taken from the disk,
 * so that a world's content is judged apart from what the tool says of it. look_as_player builds
 * the view; on a failure it sets the error and leaves the lists of worlds empty, so callers check
 * the error first. The lookups return pointers into the view or list they were asked of, which
 * hold only as long as that is alive and unchanged.
 */
#include "player_view.h"

#include "vault/backups.h"
#include "vault/fingerprint.h"

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

const nlohmann::json* entry_where(const nlohmann::json& list, const char* key, const std::string& value) {
  if (!list.is_array()) return nullptr;
  for (const nlohmann::json& entry : list) {
    if (entry.value(key, "") == value) return &entry;
  }
  return nullptr;
}

const ShownWorld* world_where(const std::vector<ShownWorld>& place, const std::string& key) {
  for (const ShownWorld& world : place) {
    if (world.key == key) return &world;
  }
  return nullptr;
}

}  // namespace

// Ask with the fingerprint of a whole world: an empty one would match the first entry that is not
// whole.
const ShownWorld* with_content(const std::vector<ShownWorld>& place, const std::string& fingerprint) {
  for (const ShownWorld& world : place) {
    if (world.fingerprint == fingerprint) return &world;
  }
  return nullptr;
}

const ShownWorld* PlayerView::library_world(const std::string& id) const { return world_where(library, id); }
const ShownWorld* PlayerView::game_world(const std::string& folder) const { return world_where(game, folder); }

// For a view without an error only. The const [] needs its key to be present, which the loops in
// look_as_player see to.
const nlohmann::json* PlayerView::live_entry(const std::string& folder) const {
  return entry_where(overview["live"], "folder", folder);
}

const nlohmann::json* PlayerView::vault_entry(const std::string& id) const {
  return entry_where(overview["vault"], "id", id);
}

PlayerView look_as_player(const PlayerFolders& folders, const testing::ToolLaunch& launch) {
  PlayerView view;
  const testing::ToolRun listed = testing::run_tool({"work", "overview"}, launch);
  if (listed.status != 0 || listed.timed_out) {
    view.error = listed.timed_out ? std::string("the overview did not end")
                                  : "the overview failed (" + std::to_string(listed.status) + "): " + listed.err;
    return view;
  }
  // With exceptions off, bad JSON comes back as a discarded value, which the next test catches.
  view.overview = nlohmann::json::parse(listed.out, nullptr, false);
  if (view.overview.is_discarded() || !view.overview.is_object()) {
    view.error = "the overview is no JSON object: " + listed.out.substr(0, 200);
    return view;
  }
  view.vault_root = view.overview.value("vault_root", "");
  // The fixture has one installation of the game, so every game world the overview shows is in
  // its worlds folder.
  for (const nlohmann::json& live : view.overview["live"]) {
    const std::string folder = live.value("folder", "");
    const fs::path path = folders.game_worlds() / folder;
    view.game.push_back({"game folder " + folder, path, world_fingerprint(path), folder});
  }
  for (const nlohmann::json& world : view.overview["vault"]) {
    const std::string id = world.value("id", "");
    // The overview gives only the id; the path follows from the vault's layout, so vault_root has
    // to be read before this loop.
    const fs::path path = view.vault_root / "library" / id / "world";
    view.library.push_back({"library world " + id, path, world_fingerprint(path), id});
  }
  for (const nlohmann::json& group : view.overview["backups"]) {
    for (const nlohmann::json& backup : group["backups"]) {
      const fs::path path = backup.value("path", "");
      // The key is the name of the folder around the archive: backups/w1/a.mcworld gets the key
      // w1.
      view.backups.push_back({"backup " + path.string(), path, archive_fingerprint(path),
                              path.parent_path().filename().string()});
    }
  }
  return view;
}

}  // namespace corvanel::sweep
