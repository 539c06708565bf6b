#include "vault/leftovers.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "util/file_io.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/layout.h"
#include "zip/zip_reader.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

bool has_level_dat(const fs::path& world) { return path_is_regular_file(world / "level.dat"); }

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  return out;
}

// The file a hidden temporary ".{name}.{pid}-{n}{suffix}" (unique_temp_path) was being written
// for; none for any other name.
std::optional<std::string> temp_file_target(std::string_view file) {
  for (std::string_view suffix : {std::string_view(".partial"), std::string_view(".tmp")}) {
    if (file.size() <= suffix.size() + 1 || file.front() != '.' || !file.ends_with(suffix)) continue;
    std::string_view rest = file.substr(1, file.size() - 1 - suffix.size());
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view run = rest.substr(dot + 1);
    const size_t dash = run.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == run.size()) return std::nullopt;
    if (run.find_first_not_of("0123456789-") != std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, dot));
  }
  return std::nullopt;
}

// Removes the temporaries in `folder` whose complete file is beside them, or all of them when
// `twin_elsewhere` says the content they were made from is whole.
void tidy_temporaries(const fs::path& folder, bool twin_elsewhere) {
  for (const fs::path& entry : entries_of(folder)) {
    const auto target = temp_file_target(entry.filename().native());
    if (!target) continue;
    std::error_code ec;
    if (fs::symlink_status(entry, ec).type() != fs::file_type::regular) continue;
    if (twin_elsewhere || path_is_regular_file(folder / *target)) fs::remove(entry, ec);
  }
}

// True when backups/{id} holds an archive with exactly the content `fingerprint` describes.
bool backed_up(const Vault& vault, const std::string& id, const std::string& fingerprint) {
  for (const BackupFile& backup : list_backups(vault, id)) {
    if (archive_fingerprint(backup.path) == fingerprint) return true;
  }
  return false;
}

bool has_kept_copy(const Vault& vault, const std::string& id) {
  for (const BackupFile& backup : list_backups(vault, id)) {
    if (is_deleted_backup_stem(backup.name) && zip::ZipReader::open(backup.path).ok()) return true;
  }
  return false;
}

// True when another library world holds exactly this content. A fingerprint begins with its
// tree's file count and bytes, so only worlds of the same counts are read whole.
bool in_another_world(const Vault& vault, const fs::path& own_folder, const std::string& fingerprint) {
  for (const fs::path& folder : entries_of(library_dir(vault.root))) {
    if (folder == own_folder || !has_level_dat(folder / "world")) continue;
    const FileCounts counts = count_files_and_bytes(folder / "world");
    if (!fingerprint.starts_with(std::to_string(counts.files) + "-" + std::to_string(counts.bytes) + "-")) continue;
    if (world_fingerprint(folder / "world") == fingerprint) return true;
  }
  return false;
}

void tidy_library_folder(const Vault& vault, const fs::path& folder) {
  const std::string id = folder.filename().string();
  const fs::path world = folder / "world";
  const fs::path staged = folder / "world.new";
  const fs::path old = folder / "world.old";
  tidy_temporaries(folder, false);
  if (has_level_dat(world) || has_level_dat(old)) return;
  if (exists_no_follow(staged) && !exists_no_follow(world)) {
    const std::string fingerprint = world_fingerprint(staged);
    if (fingerprint.empty()) return;
    if (backed_up(vault, id, fingerprint) || in_another_world(vault, folder, fingerprint)) {
      remove_tree_quietly(folder);
    }
    return;
  }
  if (exists_no_follow(world) && !has_level_dat(staged) && has_kept_copy(vault, id)) {
    remove_tree_quietly(folder);
  }
}

}  // namespace

void tidy_leftovers(const Vault& vault) {
  for (const fs::path& folder : entries_of(library_dir(vault.root))) {
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) continue;
    tidy_library_folder(vault, folder);
  }
  for (const fs::path& folder : entries_of(backups_dir(vault.root))) {
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) continue;
    const fs::path source = library_dir(vault.root) / folder.filename();
    tidy_temporaries(folder, has_level_dat(source / "world") || has_level_dat(source / "world.new"));
  }
  tidy_temporaries(exports_dir(vault.root), false);
}

}  // namespace corvanel
