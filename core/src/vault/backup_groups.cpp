/*
 * Turns the vault's backup folders into sets of backups, one per world as far as it can tell.
 * Folders are first gathered under the library world that records them, or under their own name.
 * Each group then gets a name to show and an identity of seed and name, taken from small text
 * files in its folders or, failing those, from its newest archive. Last, groups with equal
 * identities and compatible game folders are joined. Listing can also write: a seed or name read
 * from an archive may be saved as a text file for later listings.
 */
#include "vault/backup_groups.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <system_error>

#include "mcworld/mcworld.h"
#include "util/file_io.h"
#include "util/text.h"
#include "vault/layout.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxTextFile = 1 << 20;  // name.txt and seed.txt hold a few bytes

std::optional<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_whole_file(path, kMaxTextFile);
  if (!bytes.ok() || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(bytes).value();
}

// A signed 64-bit decimal: an optional sign, then digits only.
std::optional<int64_t> parse_seed(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is removed here, and `+-5` is refused rather
  // than read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty() || text == "-") return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both checks are needed: 9223372036854775808 sets an error code, while `12a` converts to 12 and
  // is caught only by the leftover text.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Best effort: a folder that cannot be written is read from its archive again next time.
void record_small_file(const fs::path& path, std::string_view text) {
  (void)write_file_atomically(path, text);
}

// The world name in the newest archive, also written into {folder}/name.txt for later listings.
std::optional<std::string> archive_name_writing_name_txt(const fs::path& folder, const BackupFile& newest) {
  auto name = archive_world_name(newest.path);
  if (name) record_small_file(folder / "name.txt", *name);
  return name;
}

}  // namespace

std::optional<std::string> read_name_txt(const fs::path& folder) {
  auto text = read_text_file(folder / "name.txt");
  if (!text) return std::nullopt;
  std::string trimmed(trim_white_space(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Seed and name must both be found, else there is no identity. The archive tried is
// `backups.front()`, so the list must already be sorted.
std::optional<BackupIdentity> backup_group_info(const std::vector<fs::path>& folders,
                                                const std::vector<BackupFile>& backups) {
  std::optional<int64_t> seed;
  for (const fs::path& folder : folders) {
    auto text = read_text_file(folder / "seed.txt");
    if (!text) continue;
    seed = parse_seed(trim_white_space(*text));
    break;  // the first readable file decides, even when it holds no number
  }
  // Also reached when a seed.txt was read but held no valid number; the archive's seed then goes
  // into the first folder's file.
  if (!seed) {
    if (backups.empty()) return std::nullopt;
    seed = archive_seed(backups.front().path);
    if (!seed) return std::nullopt;
    if (!folders.empty()) record_small_file(folders.front() / "seed.txt", std::to_string(*seed));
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
      // When two worlds name the same folder, the later one in `library` gets its backups, as the
      // assignment overwrites.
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
  // The map sorts its keys, so the order in which groups were first met is kept here.
  std::vector<std::string> order;
  std::map<std::string, Gathered> gathered;
  for (auto& [on_disk, backups] : folders) {
    // Lookups and keys use the lossy UTF-8 name, while the path below is built from the name on
    // disk so that it still opens.
    const std::string folder_name = utf8_lossy(on_disk);
    const auto owner = world_of_folder.find(folder_name);
    // A folder no world records keeps its own name as key; if that name is a world's id, it lands
    // with that world.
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
      if (!found) found = archive_name_writing_name_txt(group.folders.front(), group.backups.front());
      // The fallback is only shown, never saved, and the identity below does not see it, so worlds
      // without names are not joined for sharing it.
      name = found.value_or("Unknown world");
    }
    // Must run before the next statement moves the group's backups away.
    auto identity = backup_group_info(group.folders, group.backups);
    candidates.push_back(Candidate{BackupSet{key, std::move(name), std::move(group.backups)},
                                   std::move(identity)});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return comes_first_in_backup_order(a.set.backups.front(), b.set.backups.front());
  });

  // One world's sets join under the set with the newest backup: same seed and name, and game
  // folders in common (or none recorded on one side).
  struct Seen {
    BackupIdentity identity;
    std::set<std::string> game_folders;
    // An index rather than a pointer, as `result` may reallocate while it grows.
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
      // Widening the folders lets sets link up in a chain: after {A} is joined by {A, B}, a later
      // {B} matches too.
      match->game_folders.insert(game_folders.begin(), game_folders.end());
      auto& joined = result[match->position].backups;
      joined.insert(joined.end(), std::make_move_iterator(candidate.set.backups.begin()),
                    std::make_move_iterator(candidate.set.backups.end()));
      sort_backups(joined);
      continue;
    }
    // `result.size()` is read before the push below, so it is the index this set is about to take.
    seen.push_back(Seen{std::move(*candidate.identity), std::move(game_folders), result.size()});
    result.push_back(std::move(candidate.set));
  }
  return result;
}

}  // namespace corvanel
