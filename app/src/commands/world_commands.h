// The bodies of the commands that act on one world: saving a game world into the vault, putting it
// away, playing a vault world, backing up, deleting, restoring and deleting backups, importing,
// exporting, and the game-running poll. Each opens the vault first (all but game_status_work),
// calls the store and answers the page's message, or an Error whose text() is the page's error
// text (see vault_opener.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel {

// The game world folder named `folder` in the first installation that holds it with a level.dat
// file. `folder` must be one plain folder name; anything else, and a name no installation holds,
// fails with "no live world folder '{}'". A failure to find the installations is its outermost
// message alone.
Result<std::filesystem::path> find_live_world(std::string_view folder);

// `name` with each of \ / : * ? " < > | and each control character (U+0000-U+001F, U+007F)
// replaced by an underscore; everything else unchanged.
std::string sanitize_file_name(std::string_view name);

// The file name an export of a world named `world_name` gets: the name sanitized, shortened on a
// character boundary so that with ".mcworld" it fits the file system's limit (NAME_MAX bytes).
std::string export_file_name(std::string_view world_name);

Result<std::string> save_to_vault_work(std::string_view folder);
Result<std::string> put_away_work(std::string_view folder);
Result<std::string> play_work(std::string_view id);
Result<std::string> back_up_work(std::string_view id);
Result<std::string> delete_work(std::string_view id);
Result<std::string> restore_work(std::string_view path);
Result<std::string> delete_backup_work(std::string_view path);
Result<std::string> import_work(std::string_view path);
Result<std::string> export_work(std::string_view id);
// The executable names of the game's running processes; empty when it is closed. Never fails.
std::vector<std::string> game_status_work();

}  // namespace corvanel
