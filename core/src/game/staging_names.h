// The names of the store's own folders in and beside the game's worlds folders. A run of this
// release works in run folders (platform/run_folder.h) of a fixed-length name, with what they hold
// one level down. The earlier release staged under ".corvanel-play.{pid}-{n}.{folder}" and set
// aside under ".corvanel-removing.{pid}-{n}.{folder}", the world itself at the top with its
// level.dat; such folders may still lie on a player's disk, so their names are still read, for
// the tidy-up to settle them. Their run can only be told by its process id (process_is_running,
// platform/abandoned_files.h), as they hold no lock. The prefixes are ours alone, so no folder of
// the player's is ever taken for one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

enum class StagingKind { Play, Removal };

// A parsed name of the earlier release's staging folders.
struct StagingName {
  StagingKind kind;
  pid_t pid;
  std::string folder;  // the game folder it was made for or taken from
};

// The parts of an earlier release's staging folder name; none for any other name.
std::optional<StagingName> parse_staging_name(std::string_view name);

// True for a name of any of the store's folders in and beside a worlds folder, of this release
// (a run folder) or the earlier one: never a world of the game's.
bool is_store_folder_name(std::string_view name);

}  // namespace corvanel
