// Backups of the vault's worlds:
//   corvanel-tool backups          the backups grouped by world as JSON (`key`, `name`, `backups`
//                                  with each file's `path`, `name` and `size_bytes`)
//   corvanel-tool back-up ID       backs up the library world ID now; prints the new file, or null
//                                  when its last backup still holds the same content
//   corvanel-tool delete-backup PATH
// The vault is --vault DIR, else the one config.json names, with the default settings.
#include <iostream>

#include "platform/clock.h"
#include "settings/config_file.h"
#include "subcommand.h"
#include "util/file_steps.h"
#include "vault/backup_groups.h"
#include "vault/backups.h"
#include "vault/library.h"
#include "vault/vault_lock.h"

namespace corvanel::tool {
namespace {

Vault tool_vault(const ToolOptions& options) {
  return Vault{options.vault ? *options.vault : load_config(), Settings{}};
}

int run_backups(const ToolOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return usage_error("backups");
  const Vault vault = tool_vault(options);
  auto library = list_library_worlds(vault);
  if (!library.ok()) return fail(library.error().text());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const BackupSet& set : list_vault(vault, *library)) {
    nlohmann::ordered_json item;
    item["key"] = set.key;
    item["name"] = set.name;
    item["backups"] = nlohmann::ordered_json::array();
    for (const BackupFile& file : set.backups) {
      item["backups"].push_back(
          {{"path", display_path(file.path)}, {"name", file.name}, {"size_bytes", file.size_bytes}});
    }
    out.push_back(std::move(item));
  }
  return print_json(out);
}

int run_back_up(const ToolOptions& options, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("back-up");
  const Vault vault = tool_vault(options);
  auto lock = lock_vault(vault);
  if (!lock.ok()) return fail(lock.error().text());
  auto world = find_library_world(vault, args[0]);
  if (!world.ok()) return fail(world.error().text());
  auto made = back_up_world(vault, world->id, world->world, now_stamp());
  if (!made.ok()) return fail(made.error().text());
  return print_json(*made ? nlohmann::ordered_json(display_path(**made)) : nlohmann::ordered_json(nullptr));
}

int run_delete_backup(const ToolOptions& options, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("delete-backup");
  const Vault vault = tool_vault(options);
  auto lock = lock_vault(vault);
  if (!lock.ok()) return fail(lock.error().text());
  auto deleted = delete_backup_file(vault, args[0]);
  if (!deleted.ok()) return fail(deleted.error().text());
  return 0;
}

}  // namespace
}  // namespace corvanel::tool

CORVANEL_TOOL_SUBCOMMAND(backups, "backups", "", "list the vault's backups grouped by world as JSON",
                         corvanel::tool::run_backups);
CORVANEL_TOOL_SUBCOMMAND(back_up, "back-up", "ID",
                         "back up a library world now unless its last backup holds the same content",
                         corvanel::tool::run_back_up);
CORVANEL_TOOL_SUBCOMMAND(delete_backup, "delete-backup", "PATH", "delete one backup file of the vault",
                         corvanel::tool::run_delete_backup);
