#include "vault/game_leftovers.h"

#include <stdio.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "game/installations.h"
#include "game/staging_names.h"
#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "util/durability.h"
#include "vault/library.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/removal_gate.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

bool has_level_dat(const fs::path& world) { return path_is_regular_file(world / "level.dat"); }

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  return out;
}

// The library world that holds a put-away game folder's copy: the first, in listing order, whose
// record names the folder, whole and of the size recorded when it was copied.
std::optional<LibraryWorld> recorded_copy_of(const Vault& vault, const std::string& game_folder) {
  auto library = list_library_worlds(vault);
  if (!library.ok()) return std::nullopt;
  for (LibraryWorld& world : *library) {
    if (world.origin_folder != game_folder) continue;
    const Meta meta = read_meta(vault.root, world.id);
    if (meta.size_bytes && *meta.size_bytes == folder_size(world.world)) return std::move(world);
    return std::nullopt;
  }
  return std::nullopt;
}

// A game world set aside by a put-away that was killed: finished when this vault holds its copy,
// put back when nothing was taken apart yet, else left (another vault may be its keeper).
void settle_put_away(const Vault& vault, const fs::path& aside, const std::string& game_folder) {
  const fs::path worlds = aside.parent_path();
  if (const auto copy = recorded_copy_of(vault, game_folder)) {
    std::error_code ec;
    fs::remove(aside / "level.dat", ec);
    remove_tree_quietly(aside);
    if (entry_exists(aside)) return;
    (void)flush_folder(worlds);
    auto guard = lock_meta();
    Meta meta = read_meta(vault.root, copy->id);
    if (meta.origin_folder != game_folder) return;
    meta.origin_folder.reset();
    (void)write_meta(vault.root, copy->id, meta);
    return;
  }
  const fs::path home = worlds / game_folder;
  if (has_level_dat(aside) && !entry_exists(home) && ::rename(aside.c_str(), home.c_str()) == 0) {
    (void)flush_folder(worlds);
  }
}

// The staging folders in `folder` whose run is gone; put-away ones only in a worlds folder.
void tidy_staging_in(const Vault& vault, const fs::path& folder, bool is_worlds_folder) {
  for (const fs::path& entry : entries_of(folder)) {
    const auto name = parse_staging_name(entry.filename().native());
    if (!name || process_is_running(name->pid) || !entry_is_folder(entry)) continue;
    if (name->kind == StagingKind::Play) {
      remove_store_temporary(entry);
      (void)flush_folder(folder);
    } else if (is_worlds_folder) {
      settle_put_away(vault, entry, name->folder);
    }
  }
}

}  // namespace

void tidy_game_folders(const Vault& vault) {
  auto roots = find_world_roots();
  if (!roots.ok()) return;
  for (const WorldRoot& root : *roots) {
    if (!entry_is_folder(root.worlds_dir)) continue;
    tidy_staging_in(vault, root.worlds_dir, true);
    // Play stages its copy beside the worlds folder where it can.
    tidy_staging_in(vault, root.worlds_dir.parent_path(), false);
  }
}


}  // namespace corvanel
