// The hidden folders the store makes in and beside the game's worlds folder while it moves a world
// in or out: ".corvanel-play.{pid}-{n}.{folder}" holds a copy for play until it is verified and
// renamed in, ".corvanel-removing.{pid}-{n}.{folder}" holds a game world that was put away while it
// is taken apart. The prefix is ours alone, so no folder of the player's is ever taken for one; the
// process id tells the tidy-up whether the run that made it is still going (process_is_running,
// platform/abandoned_files.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

enum class StagingKind { Play, Removal };

// A parsed staging folder name.
struct StagingName {
  StagingKind kind;
  pid_t pid;
  std::string folder;  // the game folder it is made for or was taken from
};

// A name for `folder`'s staging folder that no other run, in this process or another, uses. None
// when the name would not fit the file system's limit (NAME_MAX).
std::optional<std::string> staging_name(StagingKind kind, std::string_view folder);

// The parts of a name that staging_name made; none for any other name.
std::optional<StagingName> parse_staging_name(std::string_view name);

}  // namespace corvanel
