#include "vault/library.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "game/installations.h"
#include "nbt/level_dat.h"
#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "removal/removal.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/text.h"
#include "vault/layout.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/vault_lock.h"
#include "vault/verified_copy.h"
#include "vault/world_files.h"
#include "vault/world_removal.h"
#include "vault/world_swap.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// The world's size from its record; a valid record without one gets the measured size written
// back (under the lock, re-read, so nothing a concurrent writer stored is lost). A missing or
// unreadable record is never written here.
uint64_t size_writing_back_missing(const Vault& vault, const std::string& id, const fs::path& world, Meta& meta,
                     bool record_valid, bool may_write) {
  if (meta.size_bytes) return *meta.size_bytes;
  const uint64_t size = folder_size(world);
  if (!record_valid || !may_write) return size;
  auto guard = lock_meta();
  auto fresh = read_meta_checked(vault.root, id);
  if (!fresh.ok()) return size;
  meta = std::move(fresh).value();
  if (meta.size_bytes) return *meta.size_bytes;
  meta.size_bytes = size;
  (void)write_meta(vault.root, id, meta);
  return size;
}

LibraryWorld build_world(const Vault& vault, const fs::path& dir, bool may_write) {
  LibraryWorld lw;
  const std::string raw_id = dir.filename().string();
  lw.id = utf8_lossy(raw_id);
  lw.world = dir / "world";

  auto record = read_meta_checked(vault.root, raw_id);
  const bool valid = record.ok();
  Meta meta = valid ? std::move(record).value() : Meta{};
  lw.size_bytes = size_writing_back_missing(vault, raw_id, lw.world, meta, valid, may_write);

  const auto summary = read_world_summary(lw.world);
  const auto name_txt = read_level_name_txt(lw.world);
  if (summary && summary->level_name) {
    lw.name = *summary->level_name;
  } else if (name_txt) {
    lw.name = *name_txt;
  } else {
    lw.name = "<unnamed>";
  }
  lw.mode = game_mode_text(summary ? summary->game_type : std::nullopt);
  if (summary) {
    lw.last_played = summary->last_played;
    lw.version = summary->last_opened_with_version;
    lw.seed = summary->random_seed;
  }
  lw.origin = std::move(meta.origin);
  lw.origin_folder = std::move(meta.origin_folder);
  lw.past_folders = std::move(meta.past_folders);
  lw.source = std::move(meta.source);
  lw.source_last_played = meta.source_last_played;
  lw.synced_at = meta.synced_at;
  lw.realm_slot = std::move(meta.realm_slot);
  return lw;
}

// A listing makes its write-backs only when it can take the vault lock without waiting, or its
// thread holds it already; `lock` keeps a lock taken here until the listing is done.
bool may_write_back(const Vault& vault, std::optional<VaultLock>& lock) {
  return vault_lock_held_here(vault) || (lock = try_lock_vault(vault)).has_value();
}

Error no_library_world(std::string_view id) {
  return Error("no library world with id '" + utf8_lossy(id) + "'");
}

// The world the listing shows for the folder `dir`, if any, with its write-backs.
std::optional<LibraryWorld> listed_world_writing_back(const Vault& vault, const fs::path& dir, bool may_write) {
  if (may_write) roll_back_interrupted_swap(dir);
  if (!path_is_regular_file(dir / "world" / "level.dat")) return std::nullopt;
  return build_world(vault, dir, may_write);
}

}  // namespace

std::string game_mode_text(std::optional<int64_t> game_type) {
  if (!game_type) return "-";
  switch (*game_type) {
    case 0: return "Survival";
    case 1: return "Creative";
    case 2: return "Adventure";
    default: return "?";
  }
}

bool by_file_name(const fs::path& a, const fs::path& b) {
  return a.filename().native() < b.filename().native();
}

bool by_optional_text_desc(const std::optional<std::string>& a,
                           const std::optional<std::string>& b) {
  if (!a || !b) return a.has_value() && !b.has_value();
  return *a > *b;
}

Result<std::vector<LibraryWorld>> list_library_worlds(const Vault& vault, const ParallelFor& each) {
  const fs::path library = library_dir(vault.root);
  std::error_code ec;
  if (!fs::is_directory(library, ec)) return std::vector<LibraryWorld>{};

  // The folder's own listing order differs between file systems; the names in byte order are the
  // order ties keep.
  CV_TRY_ASSIGN(const DirListing listing, list_dir(library));
  if (listing.entry_error) return *listing.entry_error;
  std::vector<fs::path> dirs;
  for (const std::string& name : listing.names) dirs.push_back(library / name);
  std::sort(dirs.begin(), dirs.end(), by_file_name);

  // A listing never waits for a changing command: while one holds the vault, the write-backs are
  // left to a later listing.
  std::optional<VaultLock> lock;
  const bool may_write = may_write_back(vault, lock);
  // Each world is read on its own; the slots keep the names' order for the stable sort.
  std::vector<std::optional<LibraryWorld>> read(dirs.size());
  each(dirs.size(), [&](size_t i) { read[i] = listed_world_writing_back(vault, dirs[i], may_write); });
  std::vector<LibraryWorld> worlds;
  worlds.reserve(read.size());
  for (std::optional<LibraryWorld>& world : read) {
    if (world) worlds.push_back(std::move(*world));
  }
  std::stable_sort(worlds.begin(), worlds.end(), listed_before);
  return worlds;
}

Result<LibraryWorld> find_library_world(const Vault& vault, std::string_view id) {
  CV_TRY_STATUS(check_vault_id(id));
  // Listed ids are valid UTF-8, with U+FFFD for the bytes of a folder name that are not; such an
  // id names no folder directly, so only the listing can find it.
  if (!is_valid_utf8(id)) return no_library_world(id);
  if (id.find("\xEF\xBF\xBD") != std::string_view::npos) {
    CV_TRY_ASSIGN(auto worlds, list_library_worlds(vault));
    for (auto& world : worlds) {
      if (world.id == id) return std::move(world);
    }
    return no_library_world(id);
  }
  std::optional<VaultLock> lock;
  const bool may_write = may_write_back(vault, lock);
  auto world = listed_world_writing_back(vault, library_dir(vault.root) / fs::path(std::string(id)), may_write);
  if (!world) return no_library_world(id);
  return std::move(*world);
}

bool listed_before(const LibraryWorld& a, const LibraryWorld& b) {
  constexpr int64_t never = std::numeric_limits<int64_t>::min();
  const int64_t a_played = a.last_played.value_or(never);
  const int64_t b_played = b.last_played.value_or(never);
  if (a_played != b_played) return a_played > b_played;
  return by_file_name(a.world.parent_path(), b.world.parent_path());
}

void place_in_listing(std::vector<LibraryWorld>& library, LibraryWorld world) {
  std::erase_if(library, [&](const LibraryWorld& listed) { return listed.world == world.world; });
  const auto at = std::lower_bound(library.begin(), library.end(), world, listed_before);
  library.insert(at, std::move(world));
}

bool is_vault_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  if (id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // A drive prefix ("C:") would make the joined path leave the library on the other platform.
  if (id.size() >= 2 && id[1] == ':' &&
      ((id[0] >= 'A' && id[0] <= 'Z') || (id[0] >= 'a' && id[0] <= 'z'))) {
    return false;
  }
  return true;
}

Status check_vault_id(std::string_view id) {
  if (!is_vault_id(id)) return Error("'" + utf8_lossy(id) + "' is not a vault id");
  return ok_status();
}

Status remove_vault_world(const Vault& vault, std::string_view id) {
  CV_TRY_STATUS(check_vault_id(id));
  const fs::path dir = library_dir(vault.root) / fs::path(std::string(id));
  if (!path_is_regular_file(dir / "world" / "level.dat")) {
    return Error("no vault world '" + utf8_lossy(id) + "'");
  }
  // Set aside first, so a removal cut short is never listed and the tidy-up can tell it.
  return take_world_apart(vault, id);
}

std::optional<std::string> read_world_name(const fs::path& world) {
  if (const auto summary = read_world_summary(world); summary && summary->level_name) {
    if (summary->level_name->empty()) return std::nullopt;
    return summary->level_name;
  }
  auto text = read_level_name_txt(world);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

fs::path exports_dir(const Vault& vault) { return exports_dir(vault.root); }

bool has_library_dir(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder / "library", ec);
}

}  // namespace corvanel
