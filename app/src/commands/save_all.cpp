/*
 * Works in two passes once the vault is open for change and the game is known to be closed. The
 * first compares the worlds of each installation with the library and queues those not up to date;
 * the second copies them one by one. Both share a single library listing. A world that fails to
 * save is noted and the rest go on, while a failure before the second pass ends the command
 * without an event.
 */
#include "commands/save_all.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "commands/vault_opener.h"
#include "game/installations.h"
#include "game/running_game.h"
#include "vault/moving.h"

namespace corvanel {

namespace {

// Holds copies of the names and path, because the world list they come from is gone when the loop
// turns to the next installation.
struct QueuedWorld {
  std::filesystem::path path;
  std::string folder;
  std::string name;
};

// A world whose summary could not be read has no known time of play; it is still compared, with
// nullopt.
std::optional<int64_t> live_last_played(const GameWorld& world) {
  if (!world.summary.ok()) return std::nullopt;
  return world.summary->last_played;
}

}  // namespace

Result<std::string> save_all_work(AppHandle& app) {
  CV_TRY_ASSIGN(LockedVault locked, open_vault_for_change());
  const Vault& vault = locked.vault;
  auto closed = ensure_game_closed();
  if (!closed.ok()) return rendered_error(closed.error());
  auto roots = find_world_roots();
  if (!roots.ok()) return plain_error(roots.error());

  // The library is listed once and kept current by each save, so the work grows with the number
  // of worlds, not its square. A library that cannot be listed fails each world as it would alone.
  auto library = list_library_worlds(vault);
  const auto state_of = [&](const GameWorld& world) -> Result<SaveState> {
    if (!library.ok()) return save_state(vault, world.folder, live_last_played(world));
    return save_state(*library, world.folder, live_last_played(world));
  };

  std::vector<QueuedWorld> queue;
  for (const WorldRoot& root : *roots) {
    std::error_code ec;
    // A worlds folder that is missing or cannot be examined is skipped, whereas one that exists
    // but cannot be listed ends the command.
    if (!std::filesystem::is_directory(root.worlds_dir, ec)) continue;
    auto worlds = list_game_worlds(root.worlds_dir);
    if (!worlds.ok()) return plain_error(worlds.error());
    for (const GameWorld& world : *worlds) {
      auto state = state_of(world);
      // A world whose state could not be determined is queued too, so it is tried rather than
      // silently left out.
      if (state.ok() && *state == SaveState::UpToDate) continue;
      queue.push_back({root.worlds_dir / world.folder, world.folder, world_display_name(world)});
    }
  }

  // Fixed before the first save and never lowered: with 3 queued and 1 failed, the last event says
  // 2 of 3.
  const uint64_t total = queue.size();
  uint64_t saved = 0;
  std::vector<std::string> failures;
  for (const QueuedWorld& world : queue) {
    send_progress(app, saved, total, world.name);
    const std::string stamp = now_stamp();
    auto result = library.ok() ? save_world_into_vault(vault, world.path, world.folder, stamp, *library)
                               : save_world_into_vault(vault, world.path, world.folder, stamp);
    if (result.ok()) {
      ++saved;
    } else {
      failures.push_back(world.name + ": " + error_text(result.error()));
    }
  }
  send_progress(app, saved, total, "");

  // One failure turns the whole answer into an error, though the worlds counted in `saved` stay
  // saved.
  if (!failures.empty()) {
    std::string joined;
    for (const std::string& failure : failures) {
      if (!joined.empty()) joined += "; ";
      joined += failure;
    }
    return Error("Saved " + std::to_string(saved) + ", but " + std::to_string(failures.size()) +
                 " failed \u2014 " + joined);
  }
  // With no failures, zero saved can only mean that the queue was empty.
  if (saved == 0) return std::string("Everything was already saved");
  if (saved == 1) return std::string("Saved 1 world to the vault");
  return "Saved " + std::to_string(saved) + " worlds to the vault";
}

}  // namespace corvanel
