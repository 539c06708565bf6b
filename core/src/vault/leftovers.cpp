#include "vault/leftovers.h"

#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "game/installations.h"
#include "game/staging_names.h"
#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "util/durability.h"
#include "vault/backups.h"
#include "vault/layout.h"
#include "vault/library.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/world_removal.h"
#include "zip/zip_reader.h"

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

bool has_kept_copy(const Vault& vault, const std::string& id) {
  for (const BackupFile& backup : list_backups(vault, id)) {
    if (is_deleted_backup_stem(backup.name) && zip::ZipReader::open(backup.path).ok()) return true;
  }
  return false;
}

void tidy_library_folder(const Vault& vault, const fs::path& folder) {
  const std::string id = folder.filename().string();
  const fs::path world = folder / "world";
  const fs::path staged = folder / "world.new";
  const fs::path old = folder / "world.old";
  remove_abandoned_temp_files(folder);
  settle_world_removal(vault, folder);
  if (has_level_dat(world)) {
    // What a replacement left beside a whole world: the copy it was making, or the one it replaced.
    remove_tree_quietly(staged);
    remove_tree_quietly(old);
    return;
  }
  if (has_level_dat(old) || entry_exists(removing_world_dir(folder))) return;  // rolled back or settled later
  if (!entry_exists(world)) {
    // Never put in place, so nothing in it is the only copy of a world; a folder holding anything
    // the store does not make there is not ours to remove.
    const bool ours = holds_only(folder, [](const std::string& name) {
      return name == "world.new" || name == "meta.json" || temp_file_writer(name).has_value();
    });
    if (ours) {
      remove_tree_quietly(folder);
      (void)flush_folder(folder.parent_path());
    }
    return;
  }
  if (!has_level_dat(staged) && has_kept_copy(vault, id)) remove_tree_quietly(folder);
}

// A Realm transfer's archive in exports: "realm-{id}-slot{n}.mcworld" (a download),
// "upload-{id}-slot{n}.mcworld" (an upload) or "realm-{id}-slot{n}-before-{stamp}.mcworld" (a slot's
// previous world on its way into the vault). Every transfer removes its own once done, so under
// the vault lock any that is there was left by one that was killed.
bool is_transfer_archive(std::string_view name) {
  constexpr std::string_view extension = ".mcworld";
  if (!name.ends_with(extension)) return false;
  name.remove_suffix(extension.size());
  const auto take_number = [&]() {
    const size_t digits = std::min(name.find_first_not_of("0123456789"), name.size());
    name.remove_prefix(digits);
    return digits > 0;
  };
  const auto take = [&](std::string_view word) {
    if (!name.starts_with(word)) return false;
    name.remove_prefix(word.size());
    return true;
  };
  const bool upload = take("upload-");
  if (!upload && !take("realm-")) return false;
  if (!take_number() || !take("-slot") || !take_number()) return false;
  if (name.empty()) return true;
  return !upload && take("-before-") && !name.empty() &&
         name.find_first_not_of("0123456789-") == std::string_view::npos;
}

void tidy_exports(const fs::path& exports) {
  remove_abandoned_temp_files(exports);
  for (const fs::path& entry : entries_of(exports)) {
    std::error_code ec;
    if (is_transfer_archive(entry.filename().native()) &&
        fs::symlink_status(entry, ec).type() == fs::file_type::regular) {
      fs::remove(entry, ec);
    }
  }
}

void tidy_backups_folder(const fs::path& folder) {
  remove_abandoned_temp_files(folder);
  // What describes backups that are no longer there (or never came to be) goes with them.
  if (holds_only(folder, [](const std::string& name) { return name == "name.txt" || name == "seed.txt"; })) {
    remove_tree_quietly(folder);
    (void)flush_folder(folder.parent_path());
  }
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
      remove_tree_quietly(entry);
      (void)flush_folder(folder);
    } else if (is_worlds_folder) {
      settle_put_away(vault, entry, name->folder);
    }
  }
}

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

}  // namespace

void tidy_leftovers(const Vault& vault) {
  for (const fs::path& folder : entries_of(library_dir(vault.root))) {
    if (entry_is_folder(folder)) tidy_library_folder(vault, folder);
  }
  for (const fs::path& folder : entries_of(backups_dir(vault.root))) {
    if (entry_is_folder(folder)) tidy_backups_folder(folder);
  }
  tidy_exports(exports_dir(vault.root));
  tidy_game_folders(vault);
}

}  // namespace corvanel
