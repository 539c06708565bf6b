#include "vault/backups.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include "mcworld/mcworld.h"
#include "nbt/level_dat.h"
#include "platform/clock.h"
#include "platform/dir_listing.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/text.h"
#include "vault/fingerprint.h"
#include "vault/layout.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/plain_tree.h"
#include "vault/world_files.h"
#include "vault/world_removal.h"
#include "zip/zip_reader.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKeptSuffix = "-deleted";

fs::path named(std::string_view text) { return fs::path(std::string(text)); }

std::vector<BackupFile> list_backups_in(const fs::path& folder) {
  std::vector<BackupFile> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (!is_mcworld_file(path)) continue;
    std::error_code size_ec;
    uint64_t size = it->is_regular_file(size_ec) ? it->file_size(size_ec) : 0;
    if (size_ec) size = 0;
    found.push_back(BackupFile{path, utf8_lossy(path.stem().native()), size});
  }
  sort_backups(found);
  return found;
}

Status write_small_file(const fs::path& path, std::string_view text) {
  return write_file_atomically(path, text).context(writing_step(path));
}

// The name of a backup file that a record may point at: one plain .mcworld file name.
bool is_backup_file_name(const std::string& name) {
  return is_vault_id(name) && is_mcworld_file(fs::path(name));
}

// Removes regular backups of backups/{id} beyond `keep`, walking them in backup order, the order
// the Backups tab shows. Not by modification times: a vault copied without them would lose its
// newest backups. The file this call has just written always stays and counts as one of the kept,
// so a stamp that sorts low because the clock went back is never the one removed.
Status apply_retention(const Vault& vault, std::string_view id, const fs::path& written) {
  const uint64_t keep = vault.settings.snapshot_retention == 0 ? 1 : vault.settings.snapshot_retention;
  uint64_t kept = 1;  // the new backup
  for (const BackupFile& backup : list_backups(vault, id)) {
    if (is_deleted_backup_stem(backup.name) || backup.path.filename() == written.filename()) continue;
    if (kept < keep) {
      ++kept;
      continue;
    }
    // A file that cannot go now goes at a later backup; one that went but whose folder could not
    // be flushed is a failed write.
    if (Status gone = remove_asked(backup.path); !gone.ok() && !entry_exists(backup.path)) return gone;
  }
  return ok_status();
}

// The first backup file name in `dir` for `backup_name` that nothing has: the name itself, then
// the stamp of each next second with the same label ("-deleted" or none). A name that is not a
// stamp gets "-2", "-3", ... instead.
std::string free_backup_name(const fs::path& dir, std::string_view backup_name) {
  auto taken = [&](const std::string& stem) {
    std::error_code ec;
    return fs::symlink_status(dir / named(stem + ".mcworld"), ec).type() != fs::file_type::not_found;
  };
  std::string stem(backup_name);
  if (!taken(stem)) return stem;
  const bool kept = is_deleted_backup_stem(stem);
  const std::string label = kept ? std::string(kKeptSuffix) : std::string();
  std::string stamp = stem.substr(0, stem.size() - label.size());
  if (stamp_one_second_later(stamp)) {
    do {
      stamp = *stamp_one_second_later(stamp);
    } while (taken(stamp + label));
    return stamp + label;
  }
  for (uint64_t n = 2;; ++n) {
    std::string candidate = stamp + "-" + std::to_string(n) + label;
    if (!taken(candidate)) return candidate;
  }
}

// True while the recorded backup can still stand for the world's content: it is there, its
// length is the one recorded when it was written, and it still opens as an archive.
bool recorded_backup_is_whole(const fs::path& backup, const Meta& meta) {
  std::error_code ec;
  if (fs::symlink_status(backup, ec).type() != fs::file_type::regular) return false;
  if (meta.snapshot_size && fs::file_size(backup, ec) != *meta.snapshot_size) return false;
  if (ec) return false;
  return zip::ZipReader::open(backup).ok();
}

}  // namespace

Status check_archive(const fs::path& archive, const std::string& fingerprint, const fs::path& world) {
  const std::string found = archive_fingerprint(archive);
  if (!found.empty() && (fingerprint.empty() || found == fingerprint)) return ok_status();
  remove_store_temporary(archive);
  return Error(display_path(archive) + " does not hold the same files as " + display_path(world));
}

std::string archive_fingerprint(const fs::path& archive) {
  auto reader = zip::ZipReader::open(archive);
  if (!reader.ok()) return {};
  uint64_t hash = kFingerprintHashStart;
  uint64_t files = 0;
  uint64_t bytes = 0;
  std::vector<uint8_t> buffer(1 << 20);
  for (size_t i = 0; i < reader->entries().size(); ++i) {
    const zip::ZipEntry& entry = reader->entries()[i];
    if (entry.is_folder()) continue;
    auto data = reader->open_entry(i);
    if (!data.ok()) return {};
    hash = fingerprint_hash(hash, entry.name);
    for (;;) {
      auto got = (*data)->read(buffer);
      if (!got.ok()) return {};
      if (*got == 0) break;
      hash = fingerprint_hash(hash, std::string_view(reinterpret_cast<const char*>(buffer.data()), *got));
      bytes += *got;
    }
    ++files;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(files) + "-" + std::to_string(bytes) + "-" + hex;
}

bool comes_first_in_backup_order(const BackupFile& a, const BackupFile& b) { return a.name > b.name; }

void sort_backups(std::vector<BackupFile>& backups) {
  std::stable_sort(backups.begin(), backups.end(), comes_first_in_backup_order);
}

Result<fs::path> write_snapshot(const fs::path& root, std::string_view id, const fs::path& world,
                                std::string_view backup_name) {
  CV_TRY_STATUS(check_vault_id(id));
  const fs::path dir = backups_dir(root) / named(id);
  CV_TRY_STATUS(create_folders_durably(dir));

  // A backup never replaces another: a name already taken moves to the next free second. The export
  // writes beside the target and renames it into place once complete and on disk, so a failed
  // export leaves no file that looks like a backup.
  const fs::path target = dir / named(free_backup_name(dir, backup_name) + ".mcworld");
  CV_TRY_STATUS(export_mcworld(world, target));

  // The folder's name and seed are how a world's backups are known once it has left the library.
  // A kept copy is made because the world is leaving, and after that they are the only record of
  // its name, so failing to write them fails it, and the copy, which nothing records yet, is taken
  // back: a repeat leaves no more backups than there were. For any other backup the library still
  // knows the world, and a failure is passed over.
  const bool leaving = is_deleted_backup_stem(backup_name);
  auto describe = [&](const char* file, const std::string& text) -> Status {
    Status written = write_small_file(dir / file, text);
    if (written.ok() || !leaving) return ok_status();
    remove_store_temporary(target);
    return written;
  };
  if (const auto name = read_world_name(world)) CV_TRY_STATUS(describe("name.txt", *name));
  if (const auto summary = read_world_summary(world); summary && summary->random_seed) {
    CV_TRY_STATUS(describe("seed.txt", std::to_string(*summary->random_seed)));
  }
  return target;
}

Result<std::optional<fs::path>> back_up_world(const Vault& vault, std::string_view id,
                                              const fs::path& world, std::string_view stamp) {
  const std::string fingerprint = world_fingerprint(world);
  const Meta meta = read_meta(vault.root, id);

  // Skipped only while the backup that holds exactly this content is still there and whole.
  if (!fingerprint.empty() && meta.snapshot_fingerprint == fingerprint && meta.snapshot_file &&
      is_backup_file_name(*meta.snapshot_file) &&
      recorded_backup_is_whole(backups_dir(vault.root) / named(id) / named(*meta.snapshot_file), meta)) {
    return std::optional<fs::path>();
  }

  CV_TRY_ASSIGN(fs::path written, write_snapshot(vault.root, id, world, stamp));
  CV_TRY_STATUS(check_archive(written, fingerprint, world));
  // A backup that cannot be recorded is taken back, so a failed command leaves the backups as they
  // were.
  auto take_back = [&](Error error) -> Error {
    remove_store_temporary(written);
    return error;
  };
  {
    // A record that exists but cannot be read is left as it is rather than replaced by one holding
    // only the fingerprint; without the fingerprint the next call simply backs up again.
    auto guard = lock_meta();
    auto fresh = read_meta_checked(vault.root, id);
    std::error_code ec;
    const bool damaged = !fresh.ok() && fs::symlink_status(meta_path(vault.root, id), ec).type() !=
                                            fs::file_type::not_found;
    if (!damaged) {
      Meta record = fresh.ok() ? std::move(fresh).value() : Meta{};
      record.snapshot_fingerprint = fingerprint;
      record.snapshot_file = written.filename().string();
      std::error_code size_ec;
      const uint64_t size = fs::file_size(written, size_ec);
      record.snapshot_size = size_ec ? std::nullopt : std::optional<uint64_t>(size);
      if (Status recorded = write_meta(vault.root, id, record); !recorded.ok()) {
        return take_back(std::move(recorded).error());
      }
    }
  }
  CV_TRY_STATUS(apply_retention(vault, id, written));
  return std::optional<fs::path>(std::move(written));
}

std::vector<BackupFile> list_backups(const Vault& vault, std::string_view key) {
  // Keys come from folder names and records; one that is not a plain name names no folder here.
  if (!is_vault_id(key)) return {};
  return list_backups_in(backups_dir(vault.root) / named(key));
}

namespace {

// The backups folders that hold a library world's backups: its id and every game folder it had.
std::set<std::string> backup_keys(const LibraryWorld& world) {
  std::set<std::string> keys(world.past_folders.begin(), world.past_folders.end());
  keys.insert(world.id);
  if (world.origin_folder) keys.insert(*world.origin_folder);
  return keys;
}

}  // namespace

std::vector<BackupFile> world_backups(const Vault& vault, const LibraryWorld& world) {
  std::vector<BackupFile> all;
  for (const std::string& key : backup_keys(world)) {
    auto found = list_backups(vault, key);
    all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  sort_backups(all);
  return all;
}

BackupFolders list_backup_folders(const Vault& vault) {
  BackupFolders folders;
  std::error_code ec;
  fs::directory_iterator it(backups_dir(vault.root), ec);
  if (ec) return folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (!fs::is_directory(it->path(), kind_ec)) continue;
    auto backups = list_backups_in(it->path());
    if (!backups.empty()) folders.emplace(it->path().filename().native(), std::move(backups));
  }
  return folders;
}

std::vector<BackupFile> world_backups(const BackupFolders& folders, const LibraryWorld& world) {
  std::vector<BackupFile> all;
  for (const std::string& key : backup_keys(world)) {
    if (!is_vault_id(key)) continue;
    const auto found = folders.find(key);
    if (found != folders.end()) all.insert(all.end(), found->second.begin(), found->second.end());
  }
  sort_backups(all);
  return all;
}

Result<fs::path> delete_vault_world(const Vault& vault, std::string_view id, std::string_view stamp) {
  CV_TRY_ASSIGN(LibraryWorld world, find_library_world(vault, id));
  // The kept copy skips links and special files, and the removal must not reach through a link.
  CV_TRY_STATUS(refuse_links_mounts_and_special_files(world.world.parent_path(), StartingFolder::MustBePlain));
  const std::string fingerprint = world_fingerprint(world.world);
  CV_TRY_ASSIGN(fs::path kept,
                write_snapshot(vault.root, id, world.world, std::string(stamp) + std::string(kKeptSuffix)));
  // While the world stays whole in the library a failed delete takes back the copy it made for it,
  // so a repeat leaves no more backups than there were.
  auto take_back = [&](Error error) -> Error {
    remove_store_temporary(kept);
    return error;
  };
  // The world goes only once its kept copy is known to hold every file of it, byte for byte.
  if (fingerprint.empty()) {
    return take_back(Error(display_path(world.world) + " cannot be read whole; the world was not removed"));
  }
  if (Status checked = check_archive(kept, fingerprint, world.world); !checked.ok()) {
    return std::move(checked).error().context("the world was not removed");
  }
  // The kept copy is on disk (write_snapshot flushed it and its folders). Its record lets the
  // tidy-up tell a removal it may finish from one it must undo.
  std::error_code ec;
  const uint64_t kept_size = fs::file_size(kept, ec);
  if (ec) return take_back(file_step_error(reading_step(kept), ec).context("the world was not removed"));
  {
    auto guard = lock_meta();
    Meta meta = read_meta(vault.root, world.id);
    meta.snapshot_fingerprint = fingerprint;
    meta.snapshot_file = kept.filename().string();
    meta.snapshot_size = kept_size;
    if (Status recorded = write_meta(vault.root, world.id, meta); !recorded.ok()) {
      return take_back(std::move(recorded).error().context("the world was not removed"));
    }
  }
  if (Status removed = take_world_apart(vault, world.id); !removed.ok()) {
    // A world set aside or taken apart is finished by the tidy-up against the kept copy, which stays.
    const bool in_place = path_is_regular_file(world.world / "level.dat") &&
                          !entry_exists(removing_world_dir(world.world.parent_path()));
    return in_place ? take_back(std::move(removed).error()) : std::move(removed).error();
  }
  return kept;
}

Status delete_backup_file(const Vault& vault, const fs::path& backup) {
  const fs::path folder = backups_dir(vault.root);
  std::error_code ec;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return file_step_error(reading_step(folder), ec);
  const fs::path target = fs::canonical(backup, ec);
  if (ec) {
    return file_step_error("that backup is no longer at " + display_path(backup), ec);
  }

  auto [base_end, target_it] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  const bool inside = base_end == base.end() && target_it != target.end();
  if (!inside || target.extension() != ".mcworld" || !path_is_regular_file(target)) {
    return Error(display_path(backup) + " is not a backup in this vault");
  }
  CV_TRY_STATUS(remove_asked(target));

  // The folder goes with its last archive (and its name.txt and seed.txt), never backups itself.
  (void)remove_backup_folder_if_no_archives(base, target.parent_path());
  return ok_status();
}

}  // namespace corvanel
