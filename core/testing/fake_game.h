// A stand-in for the running game, for the tests of what must wait while it plays. Inside a
// process namespace of its own, a process that the process list there names
// "Minecraft.Windows.exe" keeps {world}/level.dat open and rewrites {world}/db/000777.log every
// 10 ms, as a game saving a world does; each write that fails adds a line to the report file. A
// parent namespace sees every process of its children, so the name is the namespace's alone: its
// own /proc shows the game's command line from a file mounted over it, while everywhere else the
// game is "corvanel-stand-in" and no other test running beside it sees a game. The command put
// after the wrapper runs beside it in that namespace, once the game holds the world open, and the
// game ends when the command ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::testing {

// The program and arguments to put in front of a command (a ToolLaunch's wrapper) so that it runs
// beside the game playing `world`. The wrapper exits with the command's status, or with 125 when
// the game could not open the world within ten seconds or could not be given its name.
std::vector<std::string> beside_running_game(const std::filesystem::path& world, const std::filesystem::path& report);

// The same for a game started while the command runs, as a player may start it midway: the
// command starts at once, and once the file {report}.start exists the game opens `world`, and the
// command's processes are then continued (a command a tracer stopped at one call goes on). The
// caller makes that file while the command is held where the game is to come.
std::vector<std::string> game_started_midway(const std::filesystem::path& world, const std::filesystem::path& report);

// The empty text when such a namespace can be made here; otherwise why not.
std::string running_game_unavailable();

}  // namespace corvanel::testing
