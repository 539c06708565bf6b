// worlds: the game's installations with their worlds as JSON. Each installation has `label`,
// `worlds_dir` and `worlds` (the GameWorld records with their `display_name`; empty when the
// worlds folder does not exist), and `error` when its worlds folder could not be listed.
#include "game/installations.h"
#include "level_json.h"
#include "subcommand.h"
#include "platform/dir_listing.h"
#include "util/file_steps.h"

namespace corvanel::tool {
namespace {

nlohmann::ordered_json world_json(const GameWorld& world) {
  nlohmann::ordered_json out;
  out["folder"] = world.folder;
  out["display_name"] = world_display_name(world);
  if (world.summary.ok()) {
    out["summary"] = level_summary_json(*world.summary);
    out["summary_error"] = nullptr;
  } else {
    out["summary"] = nullptr;
    out["summary_error"] = world.summary.error().text();
  }
  out["level_name_txt"] = or_null(world.level_name_txt);
  out["size_bytes"] = world.size_bytes;
  out["has_icon"] = world.has_icon;
  return out;
}

int run_worlds(const ToolOptions&, const std::vector<std::string>& args) {
  if (!args.empty()) return usage_error("worlds");
  auto roots = find_world_roots();
  if (!roots.ok()) return fail(roots.error().text());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const WorldRoot& root : *roots) {
    nlohmann::ordered_json item;
    item["label"] = root.label;
    item["worlds_dir"] = display_path(root.worlds_dir);
    item["worlds"] = nlohmann::ordered_json::array();
    item["error"] = nullptr;
    if (path_is_folder(root.worlds_dir)) {
      auto worlds = list_game_worlds(root.worlds_dir);
      if (worlds.ok()) {
        for (const GameWorld& world : *worlds) item["worlds"].push_back(world_json(world));
      } else {
        item["error"] = worlds.error().text();
      }
    }
    out.push_back(std::move(item));
  }
  return print_json(out);
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(worlds, "worlds", "", "list the game's installations and their worlds as JSON", run_worlds);

}  // namespace corvanel::tool
