// game-status: the running game processes, one name a line (nothing when the game is closed).
#include <iostream>

#include "game/running_game.h"
#include "subcommand.h"

namespace corvanel::tool {
namespace {

int run_game_status(const ToolOptions&, const std::vector<std::string>& args) {
  if (!args.empty()) return usage_error("game-status");
  for (const std::string& name : running_process_names()) std::cout << name << "\n";
  return 0;
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(game_status, "game-status", "", "list the running game processes, one a line",
                         run_game_status);

}  // namespace corvanel::tool
