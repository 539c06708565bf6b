// The nine world moves the sweep stops part-way, each as the page runs it through `corvanel-tool
// work` on the fixture: its arguments, the world it brings in from outside the game and the
// library, and what a player sees once it has done its work.
#pragma once

#include <string>
#include <vector>

#include "player_view.h"
#include "sweep_fixture.h"

namespace corvanel::sweep {

enum class CommandId { FirstSave, Resave, PutAway, Play, Import, Restore, Delete, MoveVault, RealmDownload };

struct SweepCommand {
  CommandId id;
  const char* name;  // as the table shows it: "first save"
  // Play names its game folder by the second, so a repeat within the same second meets the first
  // run's folder and refuses, as it should; the sweep waits for the next second before repeating.
  bool named_by_the_second = false;
};

const std::vector<SweepCommand>& sweep_commands();

// The tool's arguments.
std::vector<std::string> command_args(const SweepCommand& command, const PlayerFolders& folders,
                                      const SweepTemplate& fixture);

// The world the command brings in from elsewhere (the picked archive, the kept copy), and the
// archive outside the vault that may still hold it instead. The Realm's world is none: the
// download only reads it, and the fake keeps the slot's saved world as it is.
struct OutsideSource {
  FixtureWorld world;
  std::filesystem::path archive;  // empty: it must be in the game, the library or the backups
};
std::vector<OutsideSource> outside_sources(const SweepCommand& command, const PlayerFolders& folders,
                                           const FixtureFacts& facts);

// Empty when the view shows the command's work as done; otherwise what it lacks.
std::string missing_effect(const SweepCommand& command, const PlayerView& view, const PlayerFolders& folders,
                           const FixtureFacts& facts);

}  // namespace corvanel::sweep
