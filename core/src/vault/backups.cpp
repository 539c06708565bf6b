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
#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/text.h"
#include "vault/fingerprint.h"
#include "vault/layout.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/plain_tree.h"
#include "vault/world_files.h"
#include "zip/zip_reader.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxTextFile = 1 << 20;  // name.txt and seed.txt hold a few bytes
constexpr std::string_view kKeptSuffix = "-deleted";

fs::path named(std::string_view text) { return fs::path(std::string(text)); }

// A new archive must read back whole and, when the world's fingerprint is known, hold exactly the
// world's files; otherwise it is removed, since a backup that cannot restore the world must not be
// listed as one.
Status check_archive(const fs::path& archive, const std::string& fingerprint, const fs::path& world) {
  const std::string found = archive_fingerprint(archive);
  if (!found.empty() && (fingerprint.empty() || found == fingerprint)) return ok_status();
  std::error_code ignored;
  fs::remove(archive, ignored);
  return Error(display_path(archive) + " does not hold the same files as " + display_path(world));
}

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

std::optional<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_whole_file(path, kMaxTextFile);
  if (!bytes.ok() || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(bytes).value();
}

// A signed 64-bit decimal: an optional sign, then digits only.
std::optional<int64_t> parse_seed(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty() || text == "-") return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void write_small_file(const fs::path& path, std::string_view text) {
  (void)write_file_atomically(path, text);
}

// The name of a backup file that a record may point at: one plain .mcworld file name.
bool is_backup_file_name(const std::string& name) {
  return is_vault_id(name) && is_mcworld_file(fs::path(name));
}

// When a file was last written, for retention; the oldest possible time when it cannot be read.
fs::file_time_type written_at(const fs::path& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  return ec ? fs::file_time_type::min() : time;
}

// Removes regular backups of backups/{id} beyond `keep`, the most recently written first (not by
// their names: a stamp of local time sorts wrong once the clock's zone has moved back). The file
// this call has just written always stays and counts as one of the kept.
void apply_retention(const Vault& vault, std::string_view id, const fs::path& written) {
  const uint64_t keep = vault.settings.snapshot_retention == 0 ? 1 : vault.settings.snapshot_retention;
  struct Candidate {
    fs::path path;
    std::string name;
    fs::file_time_type time;
  };
  std::vector<Candidate> others;
  for (const BackupFile& backup : list_backups(vault, id)) {
    if (is_deleted_backup_stem(backup.name) || backup.path.filename() == written.filename()) continue;
    others.push_back({backup.path, backup.name, written_at(backup.path)});
  }
  std::stable_sort(others.begin(), others.end(), [](const Candidate& a, const Candidate& b) {
    return a.time != b.time ? a.time > b.time : a.name > b.name;
  });
  for (size_t i = 0; i < others.size(); ++i) {
    if (i + 1 < keep) continue;
    std::error_code ec;
    fs::remove(others[i].path, ec);  // a file that cannot go now goes at a later backup
  }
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

void sort_backups(std::vector<BackupFile>& backups) {
  std::stable_sort(backups.begin(), backups.end(),
                   [](const BackupFile& a, const BackupFile& b) { return a.name > b.name; });
}

Result<fs::path> write_snapshot(const fs::path& root, std::string_view id, const fs::path& world,
                                std::string_view backup_name) {
  CV_TRY_STATUS(check_vault_id(id));
  const fs::path dir = backups_dir(root) / named(id);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error::from_error_code(ec);

  // A backup never replaces another: a name already taken moves to the next free second. The export
  // writes beside the target and renames it into place once complete and on disk, so a failed
  // export leaves no file that looks like a backup.
  const fs::path target = dir / named(free_backup_name(dir, backup_name) + ".mcworld");
  CV_TRY_STATUS(export_mcworld(world, target));

  if (const auto name = read_world_name(world)) write_small_file(dir / "name.txt", *name);
  if (const auto summary = read_world_summary(world); summary && summary->random_seed) {
    write_small_file(dir / "seed.txt", std::to_string(*summary->random_seed));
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
      CV_TRY_STATUS(write_meta(vault.root, id, record));
    }
  }
  apply_retention(vault, id, written);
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
  CV_TRY_STATUS(refuse_links_and_special_files(world.world.parent_path(), StartingFolder::must_be_plain));
  const std::string fingerprint = world_fingerprint(world.world);
  CV_TRY_ASSIGN(fs::path kept,
                write_snapshot(vault.root, id, world.world, std::string(stamp) + std::string(kKeptSuffix)));
  // The world goes only once its kept copy is known to hold every file of it, byte for byte.
  if (fingerprint.empty()) {
    std::error_code ignored;
    fs::remove(kept, ignored);
    return Error(display_path(world.world) + " cannot be read whole; the world was not removed");
  }
  if (Status checked = check_archive(kept, fingerprint, world.world); !checked.ok()) {
    return std::move(checked).error().context("the world was not removed");
  }
  auto guard = lock_meta();
  std::error_code ec;
  fs::remove_all(world.world.parent_path(), ec);
  if (ec) return Error::from_error_code(ec);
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
  fs::remove(target, ec);
  if (ec) return file_step_error(removing_step(target), ec);

  // The folder goes with its last archive (and its name.txt and seed.txt), never backups itself.
  (void)remove_backup_folder_if_no_archives(base, target.parent_path());
  return ok_status();
}

std::optional<std::string> read_name_txt(const fs::path& folder) {
  auto text = read_text_file(folder / "name.txt");
  if (!text) return std::nullopt;
  std::string trimmed(trim_white_space(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<BackupIdentity> backup_group_info(const std::vector<fs::path>& folders,
                                                const std::vector<BackupFile>& backups) {
  std::optional<int64_t> seed;
  for (const fs::path& folder : folders) {
    auto text = read_text_file(folder / "seed.txt");
    if (!text) continue;
    seed = parse_seed(trim_white_space(*text));
    break;  // the first readable file decides, even when it holds no number
  }
  if (!seed) {
    if (backups.empty()) return std::nullopt;
    seed = archive_seed(backups.front().path);
    if (!seed) return std::nullopt;
    if (!folders.empty()) write_small_file(folders.front() / "seed.txt", std::to_string(*seed));
  }

  std::optional<std::string> name;
  for (const fs::path& folder : folders) {
    if ((name = read_name_txt(folder))) break;
  }
  if (!name) {
    if (backups.empty()) return std::nullopt;
    name = archive_world_name(backups.front().path);
    if (!name) return std::nullopt;
  }
  return BackupIdentity{*seed, std::move(*name)};
}

std::vector<BackupSet> list_vault(const Vault& vault, const std::vector<LibraryWorld>& library) {
  return list_vault(vault, library, list_backup_folders(vault));
}

std::vector<BackupSet> list_vault(const Vault& vault, const std::vector<LibraryWorld>& library,
                                  BackupFolders folders) {
  const fs::path root = backups_dir(vault.root);

  std::map<std::string, std::string> world_names;
  std::map<std::string, std::string> world_of_folder;
  std::map<std::string, std::set<std::string>> index_game_folders;
  for (const LibraryWorld& world : library) {
    world_names[world.id] = world.name;
    auto& folders = index_game_folders[world.id];
    for (const std::string& folder : world.past_folders) {
      world_of_folder[folder] = world.id;
      folders.insert(folder);
    }
    if (world.origin_folder) {
      world_of_folder[*world.origin_folder] = world.id;
      folders.insert(*world.origin_folder);
    }
  }

  struct Gathered {
    std::vector<fs::path> folders;
    std::vector<BackupFile> backups;
  };
  std::vector<std::string> order;
  std::map<std::string, Gathered> gathered;
  for (auto& [on_disk, backups] : folders) {
    const std::string folder_name = utf8_lossy(on_disk);
    const auto owner = world_of_folder.find(folder_name);
    const std::string key = owner != world_of_folder.end() ? owner->second : folder_name;
    auto [slot, added] = gathered.try_emplace(key);
    if (added) order.push_back(key);
    slot->second.folders.push_back(root / on_disk);
    slot->second.backups.insert(slot->second.backups.end(), std::make_move_iterator(backups.begin()),
                                std::make_move_iterator(backups.end()));
  }

  struct Candidate {
    BackupSet set;
    std::optional<BackupIdentity> identity;
  };
  std::vector<Candidate> candidates;
  for (const std::string& key : order) {
    Gathered& group = gathered[key];
    sort_backups(group.backups);
    std::string name;
    if (const auto known = world_names.find(key); known != world_names.end()) {
      name = known->second;
    } else {
      std::optional<std::string> found;
      for (const fs::path& folder : group.folders) {
        if ((found = read_name_txt(folder))) break;
      }
      if (!found) {
        found = archive_world_name(group.backups.front().path);
        if (found) write_small_file(group.folders.front() / "name.txt", *found);
      }
      name = found.value_or("Unknown world");
    }
    auto identity = backup_group_info(group.folders, group.backups);
    candidates.push_back(Candidate{BackupSet{key, std::move(name), std::move(group.backups)},
                                   std::move(identity)});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.set.backups.front().name > b.set.backups.front().name;
  });

  // One world's sets join under the set with the newest backup: same seed and name, and game
  // folders in common (or none recorded on one side).
  struct Seen {
    BackupIdentity identity;
    std::set<std::string> game_folders;
    size_t position;
  };
  std::vector<Seen> seen;
  std::vector<BackupSet> result;
  for (Candidate& candidate : candidates) {
    std::set<std::string> game_folders;
    if (const auto known = index_game_folders.find(candidate.set.key); known != index_game_folders.end()) {
      game_folders = known->second;
    }
    if (!candidate.identity) {
      result.push_back(std::move(candidate.set));
      continue;
    }
    auto match = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
      if (s.identity != *candidate.identity) return false;
      if (s.game_folders.empty() || game_folders.empty()) return true;
      return std::any_of(game_folders.begin(), game_folders.end(),
                         [&](const std::string& f) { return s.game_folders.count(f) > 0; });
    });
    if (match != seen.end()) {
      match->game_folders.insert(game_folders.begin(), game_folders.end());
      auto& joined = result[match->position].backups;
      joined.insert(joined.end(), std::make_move_iterator(candidate.set.backups.begin()),
                    std::make_move_iterator(candidate.set.backups.end()));
      sort_backups(joined);
      continue;
    }
    seen.push_back(Seen{std::move(*candidate.identity), std::move(game_folders), result.size()});
    result.push_back(std::move(candidate.set));
  }
  return result;
}

}  // namespace corvanel
