// The world command bodies for corvanel-tool work.
#include "commands/save_all.h"
#include "commands/world_commands.h"
#include "work.h"

namespace corvanel::tool {

namespace {

int run_game_status(AppHandle&, const std::vector<std::string>&) {
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  // The loop keeps the returned list alive until it ends, so `name` may refer into it. With no
  // names the array stays empty and prints as [].
  for (const std::string& name : game_status_work()) names.push_back(name);
  return print_record(names);
}

}  // namespace

// a[0] is read without a size check because run_work has already matched the arguments to the
// single word "FOLDER". The --vault option is also applied there, before the body runs, which is
// why no ToolOptions is passed in.
CORVANEL_TOOL_WORK(save_to_vault, "save_to_vault", "FOLDER",
                   [](AppHandle&, const std::vector<std::string>& a) { return print_message(save_to_vault_work(a[0])); });
CORVANEL_TOOL_WORK(put_away, "put_away", "FOLDER",
                   [](AppHandle&, const std::vector<std::string>& a) { return print_message(put_away_work(a[0])); });
CORVANEL_TOOL_WORK(play, "play", "ID", [](AppHandle&, const std::vector<std::string>& a) { return print_message(play_work(a[0])); });
CORVANEL_TOOL_WORK(back_up, "back_up", "ID",
                   [](AppHandle&, const std::vector<std::string>& a) { return print_message(back_up_work(a[0])); });
// `delete` is a C++ keyword, so the identifier differs from the command word that run_work
// compares; `export` below is handled likewise.
CORVANEL_TOOL_WORK(delete_world, "delete", "ID",
                   [](AppHandle&, const std::vector<std::string>& a) { return print_message(delete_work(a[0])); });
CORVANEL_TOOL_WORK(restore, "restore", "PATH",
                   [](AppHandle&, const std::vector<std::string>& a) { return print_message(restore_work(a[0])); });
CORVANEL_TOOL_WORK(delete_backup, "delete_backup", "PATH",
                   [](AppHandle&, const std::vector<std::string>& a) { return print_message(delete_backup_work(a[0])); });
CORVANEL_TOOL_WORK(import_path, "import", "PATH",
                   [](AppHandle&, const std::vector<std::string>& a) { return print_message(import_work(a[0])); });
CORVANEL_TOOL_WORK(export_world, "export", "ID",
                   [](AppHandle&, const std::vector<std::string>& a) { return print_message(export_work(a[0])); });
CORVANEL_TOOL_WORK(game_status, "game_status", "", run_game_status);
// The one body in this group that uses its AppHandle, handing it to the work for progress events.
CORVANEL_TOOL_WORK(save_all, "save_all", "",
                   [](AppHandle& app, const std::vector<std::string>&) { return print_message(save_all_work(app)); });

}  // namespace corvanel::tool
