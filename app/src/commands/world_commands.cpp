/*
 * Turns a command on one world into a store operation and a sentence for the page. The bodies that
 * touch the vault lock and open it first, then look up what they need, call the store and word the
 * outcome. The lock lives in the local `locked`, so it is held until the body returns, and `vault`
 * is a reference into that local. Store failures are flattened into one text with their causes,
 * while a failure to find the installations shows its outermost message alone.
 */
#include "commands/world_commands.h"

#include <climits>
#include <optional>
#include <system_error>

#include "commands/vault_opener.h"
#include "game/installations.h"
#include "game/running_game.h"
#include "game/staging_names.h"
#include "mcworld/mcworld.h"
#include "platform/dir_listing.h"
#include "util/file_steps.h"
#include "util/text.h"
#include "vault/backups.h"
#include "vault/imports.h"
#include "vault/library.h"
#include "vault/moving.h"

namespace corvanel {

namespace {

std::string in_quotes(const std::string& name) { return "\"" + name + "\""; }

// The path a command argument names. The page hands over the text of a path it listed or the user
// picked; it is taken as it stands.
std::filesystem::path argument_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

using StoreStep = Result<LibraryWorld> (*)(const Vault&, const std::filesystem::path&, std::string_view,
                                           std::string_view);

// Save and put away share everything but the store step and the message's ending.
Result<std::string> live_world_work(std::string_view folder, StoreStep step, const char* ending) {
  // Locked before the world is looked up, so the folder found is the one present after any wait
  // for another changing command.
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  CV_TRY_ASSIGN(std::filesystem::path world, find_live_world(folder));
  // Taken once the lock is held, so the stamp tells when the work starts and not when the command
  // began to wait.
  const std::string stamp = now_stamp();
  auto saved = step(vault, world, folder, stamp);
  if (!saved.ok()) return rendered_error(saved.error());
  return in_quotes(saved->name) + ending;
}

}  // namespace

// Searches the installations in the order find_world_roots gives them and stops at the first
// match, so a folder name present in two of them resolves to the earlier one.
Result<std::filesystem::path> find_live_world(std::string_view folder) {
  const Error missing("no live world folder '" + std::string(folder) + "'");
  // The name is checked before it is joined to a path, so it cannot lead out of the worlds folder.
  // Names the store uses for its own folders are refused with the same error as an absent world.
  if (!is_vault_id(folder) || is_store_folder_name(folder)) return missing;
  auto roots = find_world_roots();
  if (!roots.ok()) return plain_error(roots.error());
  for (const WorldRoot& root : *roots) {
    std::filesystem::path candidate = root.worlds_dir / std::string(folder);
    // A folder without a regular level.dat is passed over, and the search goes on in the next
    // installation.
    if (path_is_regular_file(candidate / "level.dat")) return candidate;
  }
  return missing;
}

std::string sanitize_file_name(std::string_view name) {
  // The replaced characters are ASCII, and no byte of a multi-byte UTF-8 sequence is ASCII, so a
  // byte-wise replacement touches Unicode scalars only where they are one of them. A NUL or
  // another control character would make a file other than the one the answer names.
  std::string out(name);
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test; the
    // cast keeps UTF-8 letters from turning into underscores.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      c = '_';
      continue;
    }
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

// Sanitizing swaps byte for byte, so it does not change the length that is cut afterwards. With a
// NAME_MAX of 255, the 8 bytes of ".mcworld" leave 247: a name of 100 three-byte characters keeps
// 82 of them, 246 bytes, and the file name comes to 254.
std::string export_file_name(std::string_view world_name) {
  constexpr std::string_view extension = ".mcworld";
  const std::string safe = sanitize_file_name(world_name);
  return std::string(utf8_prefix(safe, NAME_MAX - extension.size())) + std::string(extension);
}

Result<std::string> save_to_vault_work(std::string_view folder) {
  return live_world_work(folder, &save_world_into_vault, " is saved in the vault");
}

Result<std::string> put_away_work(std::string_view folder) {
  return live_world_work(folder, &put_away_world, " is in the vault and out of Minecraft's list");
}

Result<std::string> play_work(std::string_view id) {
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  // Looked up for its name, which the closing message needs; an unknown id also ends the command
  // here, before the installations are searched.
  auto world = find_library_world(vault, id);
  if (!world.ok()) return rendered_error(world.error());
  auto roots = find_world_roots();
  if (!roots.ok()) return plain_error(roots.error());
  // The world goes to the first installation, while saving and putting away search all of them.
  const std::filesystem::path target = roots->front().worlds_dir;
  const std::string stamp = now_stamp();
  auto played = play_world(vault, id, target, stamp);
  if (!played.ok()) return rendered_error(played.error());
  return in_quotes(world->name) + " is ready to play in Minecraft";
}

Result<std::string> back_up_work(std::string_view id) {
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  auto world = find_library_world(vault, id);
  if (!world.ok()) return rendered_error(world.error());
  const std::string stamp = now_stamp();
  auto backup = back_up_world(vault, id, world->world, stamp);
  if (!backup.ok()) return rendered_error(backup.error());
  // Success has two outcomes: a value means a backup was made, an empty one that the world is
  // unchanged and nothing was written.
  if (*backup) return "Backed up " + in_quotes(world->name);
  return in_quotes(world->name) + " has not changed since the last backup, so there was no need to make another";
}

Result<std::string> delete_work(std::string_view id) {
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  // The record is read before the deletion, because the message names the world after it has left
  // the library.
  auto world = find_library_world(vault, id);
  if (!world.ok()) return rendered_error(world.error());
  const std::string stamp = now_stamp();
  auto kept = delete_vault_world(vault, id, stamp);
  if (!kept.ok()) return rendered_error(kept.error());
  return "Deleted " + in_quotes(world->name) + " from the vault \u2014 a backup was kept";
}

Result<std::string> restore_work(std::string_view path) {
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  const std::string stamp = now_stamp();
  // The argument is a backup's path, not a world id, so the name for the message comes from the
  // restored world.
  auto world = restore_backup(vault, argument_path(path), stamp);
  if (!world.ok()) return rendered_error(world.error());
  return in_quotes(world->name) + " is back in the vault";
}

Result<std::string> delete_backup_work(std::string_view path) {
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  auto deleted = delete_backup_file(vault, argument_path(path));
  if (!deleted.ok()) return rendered_error(deleted.error());
  return std::string("That backup is gone");
}

Result<std::string> import_work(std::string_view path) {
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  const std::filesystem::path source = argument_path(path);
  std::error_code ec;
  // The error_code overload does not throw: a path that is missing or cannot be examined gives
  // false and goes to import_world, whose error then reaches the page.
  const bool is_folder = std::filesystem::is_directory(source, ec);
  const std::string stamp = now_stamp();
  const auto already = [](const std::string& name) {
    return in_quotes(name) + " is already in your vault, so nothing was added";
  };
  const auto added = [](const std::string& name) { return "Added " + in_quotes(name) + " to the vault"; };
  auto outcome = is_folder ? import_folder_world(vault, source, stamp)
                           : import_world(vault, source, stamp, std::nullopt);
  if (!outcome.ok()) return rendered_error(outcome.error());
  // Finding the world already in the vault is a success with its own message, not an error.
  if (outcome->kind == ImportOutcome::Kind::AlreadyThere) return already(outcome->world.name);
  return added(outcome->world.name);
}

Result<std::string> export_work(std::string_view id) {
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  auto world = find_library_world(vault, id);
  if (!world.ok()) return rendered_error(world.error());
  // The exports folder exists by now, since opening the vault creates it. Only the file name is
  // sanitized and shortened; the message shows the resulting path, which may differ from the
  // world's name.
  const std::filesystem::path destination = exports_dir(vault) / export_file_name(world->name);
  auto written = export_mcworld(world->world, destination);
  if (!written.ok()) return rendered_error(written.error());
  return "Saved a copy to " + display_path(destination);
}

// Opens no vault and takes no lock, so the poll can answer while a long command holds the vault.
std::vector<std::string> game_status_work() { return running_process_names(); }

}  // namespace corvanel
