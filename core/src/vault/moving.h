// Moving worlds between the game's world folders and the vault's library: whether a game world is
// saved, saving it (a new library world, or a new copy of the one that belongs to its folder, after
// a backup of the old copy), putting it away (save, then remove it from the game) and playing a
// library world (a copy into a game worlds folder under a new name). A game world belongs to the
// library world whose record's `origin_folder` is its folder name, byte for byte.
//
// Nothing here ever leaves a world half-copied where the game or the listing would take it for
// whole: copies are made beside their place, verified, and renamed in (vault/world_swap.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "vault/library.h"
#include "vault/vault.h"

namespace corvanel {

enum class SaveState {
  NotInVault = 0,  // no library world belongs to the folder
  UpToDate = 1,    // saved, and not played since (or this cannot be told)
  Changed = 2,     // played after the vault copy was made, or the copy has no recorded time
};

// The state of the game folder `folder_name` whose level.dat gives `live_last_played`.
Result<SaveState> save_state(const Vault& vault, std::string_view folder_name,
                             std::optional<int64_t> live_last_played);
// The same over `library`, the library as list_library_worlds gave it: for a caller that asks
// about many folders and lists the library once.
SaveState save_state(const std::vector<LibraryWorld>& library, std::string_view folder_name,
                     std::optional<int64_t> live_last_played);

// Copies the game world into the library and records where it came from; returns the world as
// listed afterwards. Fails, with nothing written, while the game runs or when the folder has no
// level.dat file ("{} is not a world folder").
Result<LibraryWorld> save_world_into_vault(const Vault& vault, const std::filesystem::path& game_world,
                                           std::string_view folder_name, std::string_view stamp);
// The same with the library as the caller listed it (list_library_worlds), which the save keeps
// current: the saved world takes its place in `library` (place_in_listing). For saving many
// worlds over one listing.
Result<LibraryWorld> save_world_into_vault(const Vault& vault, const std::filesystem::path& game_world,
                                           std::string_view folder_name, std::string_view stamp,
                                           std::vector<LibraryWorld>& library);

// Saves the game world, then removes it from the game and clears `origin_folder`. A folder that is
// a link or holds a link or special file is refused first (vault/plain_tree.h), with nothing
// changed. The game folder is first renamed aside, into a run folder of this run's inside the
// worlds folder (platform/run_folder.h), so it is either whole where it was or no longer a game
// world at all; a failure there is "removing source {}" over the file system's error alone. A game
// started during the save keeps the world: the answer is then the running-game error, and the
// world stays saved, its record naming the folder.
Result<LibraryWorld> put_away_world(const Vault& vault, const std::filesystem::path& game_world,
                                    std::string_view folder_name, std::string_view stamp);

// Copies the library world `id` into `game_worlds_dir` as "CN{stamp}" and records that folder;
// returns its path. The copy is made one level down in a run folder of this run's beside the
// worlds folder (inside it when it is a file system of its own) and renamed in once verified.
// Fails with "{} already exists" when the folder is taken; a failure that would name the run folder
// is "creating {}" (the new folder) over the file system's error.
Result<std::filesystem::path> play_world(const Vault& vault, std::string_view id,
                                         const std::filesystem::path& game_worlds_dir,
                                         std::string_view stamp);

}  // namespace corvanel
