/*
 * Opens the run's vault for reading or for change, and turns library records into JSON for output.
 */
#include "tool_vault.h"

#include "level_json.h"

#include "settings/config_file.h"
#include "util/file_steps.h"
#include "commands/vault_opener.h"

namespace corvanel::tool {

namespace fs = std::filesystem;

Result<Vault> open_tool_vault(const ToolOptions& options) {
  // load_config() runs only when no --vault was given.
  return open_vault(options.vault ? *options.vault : load_config());
}

Result<LockedVault> open_tool_vault_for_change(const ToolOptions& options) {
  // open_vault_for_change() takes no root, so --vault has to be put in place as an override before
  // it is called.
  if (options.vault) override_vault_root(*options.vault);
  return open_vault_for_change();
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// printed fields.
nlohmann::ordered_json library_world_json(const LibraryWorld& world) {
  nlohmann::ordered_json out;
  out["id"] = world.id;
  out["name"] = world.name;
  out["world"] = display_path(world.world);
  out["mode"] = world.mode;
  out["last_played"] = or_null(world.last_played);
  out["version"] = or_null(world.version);
  out["size_bytes"] = world.size_bytes;
  out["origin"] = world.origin;
  out["origin_folder"] = or_null(world.origin_folder);
  out["past_folders"] = world.past_folders;
  out["source"] = or_null(world.source);
  out["source_last_played"] = or_null(world.source_last_played);
  out["synced_at"] = or_null(world.synced_at);
  out["realm_slot"] = or_null(world.realm_slot);
  return out;
}

}  // namespace corvanel::tool
