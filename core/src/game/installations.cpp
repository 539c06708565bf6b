/*
 * Finds the game's installations and reads what each world folder says about itself.
 * find_world_roots has three helpers append to one shared vector, so the order of those calls is
 * the order a caller sees. list_game_worlds then takes one worlds folder, reads each entry into
 * its own slot, drops the slots that stayed empty and sorts the rest by last played time. A world
 * whose level.dat cannot be read or decoded stays in the list and carries the error, while a
 * failed folder listing fails the whole call.
 */
#include "game/installations.h"

#include <algorithm>
#include <limits>

#include "game/staging_names.h"
#include "platform/dir_listing.h"
#include "platform/environment.h"
#include "platform/folder_tree.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// add_store_roots walks these in order, which puts the release before the preview, and picks the
// label by looking for "Beta" in the package name.
constexpr const char* kStorePackages[] = {"Microsoft.MinecraftUWP_8wekyb3d8bbwe",
                                          "Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe"};

WorldRoot root_of(std::string label, const fs::path& com_mojang) {
  // Callers check only com.mojang, so an installation that has no minecraftWorlds folder yet still
  // gets a root.
  return WorldRoot{std::move(label), com_mojang / "minecraftWorlds"};
}

// An unusable variable or an absent Users folder counts as success with nothing added; only a
// Users folder that exists but cannot be listed is an error.
Status add_gdk_roots(std::vector<WorldRoot>& roots) {
  auto appdata = roaming_app_data_folder();
  if (!appdata.ok()) return {};
  const fs::path users = *appdata / "Minecraft Bedrock" / "Users";
  if (!path_is_folder(users)) return {};
  CV_TRY_ASSIGN(DirListing listing, list_dir(users));
  std::vector<std::string> names;
  for (std::string& name : listing.names) {
    if (path_is_folder(users / name)) names.push_back(std::move(name));
  }
  // Sorts the raw bytes, so capitals come before small letters: "A", "Shared", "b".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const fs::path com_mojang = users / name / "games" / "com.mojang";
    // Only the label is made valid UTF-8; the path keeps the raw name, so it still points at the
    // real folder.
    if (path_is_folder(com_mojang)) roots.push_back(root_of("GDK " + utf8_lossy(name), com_mojang));
  }
  return {};
}

void add_store_roots(std::vector<WorldRoot>& roots) {
  auto local = local_app_data_folder();
  if (!local.ok()) return;
  for (const std::string package : kStorePackages) {
    const fs::path com_mojang = *local / "Packages" / package / "LocalState" / "games" / "com.mojang";
    if (!path_is_folder(com_mojang)) continue;
    roots.push_back(root_of(package.find("Beta") != std::string::npos ? "UWP preview" : "UWP", com_mojang));
  }
}

// The launcher for the game's Android build keeps its data under the XDG data folder, or inside
// its Flatpak sandbox's copy of it.
void add_linux_roots(std::vector<WorldRoot>& roots) {
  if (auto data = xdg_data_home(); data.ok()) {
    const fs::path com_mojang = *data / "mcpelauncher" / "games" / "com.mojang";
    if (path_is_folder(com_mojang)) roots.push_back(root_of("Linux", com_mojang));
  }
  if (auto home = home_folder(); home.ok()) {
    const fs::path com_mojang =
        *home / ".var" / "app" / "io.mrarm.mcpelauncher" / "data" / "mcpelauncher" / "games" / "com.mojang";
    if (path_is_folder(com_mojang)) roots.push_back(root_of("Linux (Flatpak)", com_mojang));
  }
}

// A failed summary and a missing time share the lowest key, which puts both last in the descending
// sort and leaves them equal, in listing order.
int64_t sort_key(const GameWorld& world) {
  if (world.summary.ok() && world.summary->last_played) return *world.summary->last_played;
  return std::numeric_limits<int64_t>::min();
}

// The world in the folder `name` of `worlds_dir`, or none when it is no world folder.
std::optional<GameWorld> read_game_world(const fs::path& worlds_dir, const std::string& name) {
  const fs::path folder = worlds_dir / name;
  // The folder test looks at the entry itself, so a link to a world folder is refused and no world
  // is listed twice through it.
  if (!entry_is_folder(folder) || !path_is_regular_file(folder / "level.dat")) return std::nullopt;
  GameWorld world;
  if (auto bytes = read_whole_file(folder / "level.dat", kMaxLevelDatBytes); bytes.ok()) {
    world.summary = read_level_summary(*bytes);
  } else {
    world.summary = std::move(bytes).error();
  }
  world.level_name_txt = read_level_name_txt(folder);
  world.folder = utf8_lossy(name);
  world.size_bytes = folder_size(folder);
  world.has_icon = path_is_regular_file(folder / "world_icon.jpeg");
  return world;
}

}  // namespace

Result<std::vector<WorldRoot>> find_world_roots() {
  std::vector<WorldRoot> roots;
  CV_TRY_STATUS(add_gdk_roots(roots));
  add_store_roots(roots);
  add_linux_roots(roots);
  if (roots.empty()) return Error("no Bedrock com.mojang directory found (is Minecraft installed?)");
  return roots;
}

std::optional<std::string> read_level_name_txt(const fs::path& folder) {
  auto bytes = read_whole_file(folder / "levelname.txt", kMaxLevelNameTxtBytes);
  if (!bytes.ok() || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::string(trim_white_space(*bytes));
}

Result<std::vector<GameWorld>> list_game_worlds(const fs::path& worlds_dir, const ParallelFor& each) {
  CV_TRY_ASSIGN(DirListing listing, list_dir(worlds_dir));
  // A listing that broke off partway is refused as a whole rather than shown as a shorter list of
  // worlds.
  if (listing.entry_error) return std::move(*listing.entry_error);
  // Each folder is read on its own; the slots keep the listing's order for the stable sort.
  std::vector<std::optional<GameWorld>> read(listing.names.size());
  // Steps may run side by side: each writes only its own slot, and the vector is never resized
  // meanwhile. The lambda refers to locals, so `each` must finish every step before it returns.
  each(listing.names.size(), [&](size_t i) {
    // A world the store is moving in or taking apart is not one of the game's worlds.
    if (!is_store_folder_name(listing.names[i])) read[i] = read_game_world(worlds_dir, listing.names[i]);
  });
  std::vector<GameWorld> worlds;
  worlds.reserve(read.size());
  for (std::optional<GameWorld>& world : read) {
    if (world) worlds.push_back(std::move(*world));
  }
  // The strict comparison makes equal keys tie, and the stable sort then keeps their order: times
  // 100, none, 300 become 300, 100, none.
  std::stable_sort(worlds.begin(), worlds.end(),
                   [](const GameWorld& a, const GameWorld& b) { return sort_key(a) > sort_key(b); });
  return worlds;
}

std::string world_display_name(const GameWorld& world) {
  if (world.summary.ok() && world.summary->level_name) return *world.summary->level_name;
  if (world.level_name_txt) return *world.level_name_txt;
  return "<unnamed>";
}

}  // namespace corvanel
