// The running-game check: the save, put-away, play and save-all operations refuse to touch world
// data while the game may be writing it. Reads the process list anew on every call; no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel {

// Whether a process name counts as the game: its lower-case form contains "minecraft", or it is
// the Linux launcher's client, "mcpelauncher-client".
bool is_game_process(std::string_view name);

// The names of the running game processes, sorted by their bytes, each once. Never fails: a
// process list that cannot be read counts as a game that is not running.
std::vector<std::string> running_process_names();

// Succeeds when no game process runs; otherwise fails with
// "Minecraft is running ({names}) — close the game before moving world data".
Status ensure_game_closed();

}  // namespace corvanel
