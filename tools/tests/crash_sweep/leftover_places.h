// Where a killed run's leftovers lie in a player's folders, as a player comes upon them: the run
// folders (platform/run_folder.h) anywhere under the root, the worlds a put-away set aside in
// them, the copies play staged, and the worlds the game lists.
#pragma once

#include <filesystem>
#include <vector>

#include "sweep_fixture.h"

namespace corvanel::sweep {

// The folders in `folder` (no links), sorted by name.
std::vector<std::filesystem::path> folders_in(const std::filesystem::path& folder);

// Every run folder under the player's root, the outermost only (a trash inside a removal's run
// folder goes with it): a put-away's first, then play's, then trash, each kind by path.
std::vector<std::filesystem::path> run_folders(const PlayerFolders& folders);

// What a run folder holds one level down, but its lock, sorted by name.
std::vector<std::filesystem::path> run_folder_content(const std::filesystem::path& run);

// The folders one level down in the run folders of a put-away, and then of play: the worlds set
// aside, and the copies staged, whole or cut short.
std::vector<std::filesystem::path> set_aside_worlds(const PlayerFolders& folders);
std::vector<std::filesystem::path> staged_copies(const PlayerFolders& folders);

// The worlds the game lists (each folder of its worlds folder that holds a level.dat and a db
// folder, and no name of the store's): those a killed run made first, then the fixture's.
std::vector<std::filesystem::path> listed_worlds(const PlayerFolders& folders);

}  // namespace corvanel::sweep
