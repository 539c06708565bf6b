#include "vault/leftovers.h"

#include <stdio.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "platform/run_folder.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/store_names.h"
#include "vault/backups.h"
#include "vault/game_leftovers.h"
#include "vault/layout.h"
#include "vault/library.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/world_removal.h"
#include "vault/world_swap.h"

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

// True when the whole listing of `folder` was read and each entry's name passes `allowed`.
bool holds_only(const fs::path& folder, const std::function<bool(const std::string&)>& allowed) {
  auto listing = list_dir(folder);
  if (!listing.ok() || listing->entry_error) return false;
  for (const std::string& name : listing->names) {
    if (!allowed(name)) return false;
  }
  return true;
}

void tidy_library_folder(const Vault& vault, const fs::path& folder) {
  const fs::path world = folder / "world";
  const fs::path old = folder / kReplacedWorldName.name;
  remove_abandoned_temporaries(folder);
  tidy_trash(folder);
  settle_world_removal(vault, folder);
  // Where the file system cannot exchange two folders (FUSE, network shares), a replacement stopped
  // between its renames leaves world.old alone whole: it goes back now, and what the replacement
  // left beside it is settled below.
  roll_back_interrupted_swap(folder);
  if (has_level_dat(world)) {
    // What a replacement left beside a whole world: the copy it was making (its source is still
    // there), or the one it replaced (vault/world_swap.h).
    (void)settle_swap_leftovers(vault, folder);
    return;
  }
  if (has_level_dat(old) || entry_exists(removing_world_dir(folder))) return;  // rolled back or settled later
  if (!entry_exists(world)) {
    // Never put in place, so nothing in it is the only copy of a world; a folder holding anything
    // the store does not make there is not ours to remove. A replacement's note says a world was
    // there (removed by hand since): its world.new may be the copy it replaced, so it stays.
    const bool ours = holds_only(folder, [](const std::string& name) {
      return name == kStagedWorldName.name || name == "meta.json" || temp_file_writer(name).has_value();
    });
    if (ours) {
      remove_store_temporary(folder);
      (void)flush_folder(folder.parent_path());
    }
  }
  // A world that lost its level.dat is never removed here: its newest progress may be in what is
  // left of it, and a backup is older.
}

// A Realm transfer's archive left in exports by one that was killed stays until the next transfer
// of that slot replaces it: its name is one an export may take too, so nothing here goes by it.
void tidy_exports(const fs::path& exports) { remove_abandoned_temporaries(exports); }

// What describes backups that are no longer there (or never came to be) goes with them.
void tidy_backups_folder(const fs::path& folder) { (void)remove_emptied_folder(folder, {"name.txt", "seed.txt"}); }

}  // namespace

void tidy_leftovers(const Vault& vault) {
  tidy_trash(library_dir(vault.root));
  for (const fs::path& folder : entries_of(library_dir(vault.root))) {
    if (entry_is_folder(folder) && !run_folder_kind(folder.filename().native())) tidy_library_folder(vault, folder);
  }
  for (const fs::path& folder : entries_of(backups_dir(vault.root))) {
    if (entry_is_folder(folder)) tidy_backups_folder(folder);
  }
  tidy_exports(exports_dir(vault.root));
  tidy_game_folders(vault);
}

}  // namespace corvanel
