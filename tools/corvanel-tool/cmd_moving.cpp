// save, put-away, play, import, restore and library: moving worlds between the game and the vault
// (see tool_vault.h for which vault). Each prints the resulting library world (play: the new game
// folder; import: the outcome and the world; library: every library world) as JSON.
#include <filesystem>

#include "game/installations.h"
#include "platform/clock.h"
#include "subcommand.h"
#include "tool_vault.h"
#include "util/file_steps.h"
#include "vault/imports.h"
#include "vault/moving.h"

namespace corvanel::tool {
namespace {

namespace fs = std::filesystem;

// The game folder as given, without a trailing separator, and its name.
fs::path game_folder_arg(const std::string& arg) {
  fs::path path(arg);
  // A path that ends in a separator has an empty filename: "worlds/abc/" becomes "worlds/abc",
  // whose filename is "abc". Without this step run_move would pass an empty folder name to the
  // move.
  if (!path.has_filename()) path = path.parent_path();
  return path;
}

using MoveFn = Result<LibraryWorld> (*)(const Vault&, const fs::path&, std::string_view, std::string_view);

// The shared body of save and put-away. The two differ only in the vault function passed as `move`
// and in `name`, which serves the usage error alone, so a change to the opening, the stamp or the
// printing here reaches both.
int run_move(const char* name, MoveFn move, const ToolOptions& options,
             const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error(name);
  auto locked = open_tool_vault_for_change(options);
  if (!locked.ok()) return fail(locked.error().text());
  // A reference into `locked`, which therefore has to stay in scope until the move has returned.
  const Vault& vault = locked->vault;
  const fs::path game = game_folder_arg(args[0]);
  // The folder name is a temporary string seen through a string_view. It lives until the end of
  // this call, so the move function must not keep the view.
  auto world = move(vault, game, game.filename().string(), now_stamp());
  if (!world.ok()) return fail(world.error().text());
  return print_json(library_world_json(*world));
}

int run_save(const ToolOptions& options, const std::vector<std::string>& args) {
  return run_move("save", &save_world_into_vault, options, args);
}

int run_put_away(const ToolOptions& options, const std::vector<std::string>& args) {
  return run_move("put-away", &put_away_world, options, args);
}

int run_play(const ToolOptions& options, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("play");
  // The vault is opened before the game is looked for, so when both would fail it is the vault's
  // error that is reported.
  auto locked = open_tool_vault_for_change(options);
  if (!locked.ok()) return fail(locked.error().text());
  const Vault& vault = locked->vault;
  auto roots = find_world_roots();
  if (!roots.ok()) return fail(roots.error().text());
  // Finding no installation is a successful, empty result, so it needs its own message, and
  // front() below must not be called on an empty list.
  if (roots->empty()) return fail("no game worlds folder found");
  // The world goes to the first root in the list. With two installations the second is not
  // considered, and the command has no argument to choose it.
  auto path = play_world(vault, args[0], roots->front().worlds_dir, now_stamp());
  if (!path.ok()) return fail(path.error().text());
  return print_json({{"path", display_path(*path)}});
}

int run_import(const ToolOptions& options, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("import");
  auto locked = open_tool_vault_for_change(options);
  if (!locked.ok()) return fail(locked.error().text());
  const Vault& vault = locked->vault;
  const fs::path source(args[0]);
  std::error_code ec;
  // The error_code overload does not throw. A path that does not exist gives false and goes on to
  // import_world, which then has to report the trouble.
  if (fs::is_directory(source, ec)) {
    auto world = import_folder(vault, source, now_stamp());
    if (!world.ok()) return fail(world.error().text());
    // import_folder yields just the world, with no outcome, so "Added" is written here to give
    // folders and archives the same JSON shape.
    return print_json({{"outcome", "Added"}, {"world", library_world_json(*world)}});
  }
  auto outcome = import_world(vault, source, now_stamp(), std::nullopt);
  if (!outcome.ok()) return fail(outcome.error().text());
  // Whatever is neither AlreadyThere nor Updated prints as "Added", so a new Kind would also read
  // "Added" until it gets a branch here.
  const char* kind = outcome->kind == ImportOutcome::Kind::AlreadyThere ? "AlreadyThere"
                     : outcome->kind == ImportOutcome::Kind::Updated    ? "Updated"
                                                                        : "Added";
  return print_json({{"outcome", kind}, {"world", library_world_json(outcome->world)}});
}

int run_restore(const ToolOptions& options, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("restore");
  auto locked = open_tool_vault_for_change(options);
  if (!locked.ok()) return fail(locked.error().text());
  const Vault& vault = locked->vault;
  // The argument reaches restore_backup as typed; the trailing separator handling of
  // game_folder_arg is for world folders only.
  auto world = restore_backup(vault, args[0], now_stamp());
  if (!world.ok()) return fail(world.error().text());
  return print_json(library_world_json(*world));
}

int run_library(const ToolOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return usage_error("library");
  // Listing uses the plain opening rather than the one for change, so the result is the vault
  // itself and not a holder with a `vault` member.
  auto vault = open_tool_vault(options);
  if (!vault.ok()) return fail(vault.error().text());
  auto worlds = list_library_worlds(*vault);
  if (!worlds.ok()) return fail(worlds.error().text());
  // A default JSON value is null; starting from array() makes an empty library print as [].
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const LibraryWorld& world : *worlds) out.push_back(library_world_json(world));
  return print_json(out);
}

}  // namespace

CORVANEL_TOOL_SUBCOMMAND(save, "save", "WORLD_DIR", "save a game world into the vault", run_save);
CORVANEL_TOOL_SUBCOMMAND(put_away, "put-away", "WORLD_DIR", "save a game world, then remove it from the game",
                         run_put_away);
CORVANEL_TOOL_SUBCOMMAND(play, "play", "ID", "copy a library world into the game's worlds folder", run_play);
CORVANEL_TOOL_SUBCOMMAND(import, "import", "PATH", "import a world folder or a .mcworld archive", run_import);
CORVANEL_TOOL_SUBCOMMAND(restore, "restore", "BACKUP", "restore a backup archive as a new library world",
                         run_restore);
CORVANEL_TOOL_SUBCOMMAND(library, "library", "", "the library's worlds as JSON", run_library);

}  // namespace corvanel::tool
