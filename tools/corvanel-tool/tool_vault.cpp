#include "tool_vault.h"

#include <system_error>

#include "level_json.h"

#include "settings/config_file.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "commands/vault_opener.h"
#include "vault/layout.h"
#include "vault/leftovers.h"

namespace corvanel::tool {

namespace fs = std::filesystem;

namespace {

// settings.json as the application reads it; the default settings when it is missing or invalid.
Settings read_vault_settings(const fs::path& root) {
  auto bytes = read_whole_file(root / "settings.json", 1 << 20);
  if (!bytes.ok()) return Settings{};
  auto settings = read_settings(*bytes);
  return settings.ok() ? *settings : Settings{};
}

}  // namespace

Result<Vault> open_tool_vault(const ToolOptions& options) {
  Vault vault{options.vault ? *options.vault : load_config(), {}};
  for (const fs::path& dir : {library_dir(vault.root), backups_dir(vault.root), exports_dir(vault.root)}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return file_step_error(creating_step(dir), ec);
  }
  vault.settings = read_vault_settings(vault.root);
  return vault;
}

Result<LockedVault> open_tool_vault_for_change(const ToolOptions& options) {
  auto locked = lock_opened_vault(open_tool_vault(options));
  if (locked.ok()) tidy_leftovers(locked->vault);
  return locked;
}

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
