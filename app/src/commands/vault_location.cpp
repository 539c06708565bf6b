#include "commands/vault_location.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "commands/test_overrides.h"
#include "commands/vault_opener.h"
#include "platform/folder_tree.h"
#include "settings/config_file.h"
#include "util/durability.h"
#include "util/file_steps.h"
#include "vault/library.h"
#include "vault/plain_tree.h"
#include "vault/vault_lock.h"
#include "vault/verified_copy.h"

namespace corvanel {

namespace {

std::mutex& failing_removal_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::filesystem::path>& failing_removal() {
  static std::optional<std::filesystem::path> path;
  return path;
}

bool removal_is_refused(const std::filesystem::path& path) {
  std::lock_guard lock(failing_removal_mutex());
  return failing_removal() && same_path(*failing_removal(), path);
}

std::vector<std::filesystem::path> names_of(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  return out;
}

// One of the vault's own entries in the folder it is moved from.
struct VaultEntry {
  std::string name;
  bool folder = true;
};

// The vault's entries that are there to be moved: library, backups and exports when they are
// folders (links to folders are taken like the folders they name), settings.json when it is a
// regular file. Anything else of those names is not the vault's and stays.
std::vector<VaultEntry> vault_entries(const std::filesystem::path& from) {
  std::vector<VaultEntry> entries;
  std::error_code ec;
  for (const char* name : {"library", "backups", "exports"}) {
    if (std::filesystem::is_directory(from / name, ec)) entries.push_back({name, true});
  }
  if (std::filesystem::symlink_status(from / "settings.json", ec).type() == std::filesystem::file_type::regular) {
    entries.push_back({"settings.json", false});
  }
  return entries;
}

FileCounts entry_counts(const std::filesystem::path& path, bool folder) {
  if (folder) return count_files_and_bytes(path);
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || status.type() != std::filesystem::file_type::regular) return {};
  const uint64_t size = std::filesystem::file_size(path, ec);
  return ec ? FileCounts{} : FileCounts{1, size};
}

// Copies one file, flushed to disk. The system's error alone.
Status copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return Error::from_error_code(ec);
  return flush_file(to);
}

Status remove_entry(const std::filesystem::path& path) {
  if (removal_is_refused(path)) return file_step_error(removing_step(path), std::make_error_code(std::errc::permission_denied));
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return file_step_error(removing_step(path), ec);
  return ok_status();
}

// Copies the entries into `incoming` and checks the copy against the source, files and bytes.
Result<uint64_t> copy_entries(const std::filesystem::path& from, const std::filesystem::path& incoming,
                              const std::vector<VaultEntry>& entries, uint64_t total, AppHandle& app) {
  uint64_t copied = 0;
  for (const VaultEntry& entry : entries) {
    const std::filesystem::path source = from / entry.name;
    const std::filesystem::path target = incoming / entry.name;
    if (entry.folder) {
      const uint64_t before = copied;
      CV_TRY_ASSIGN(FileCounts counts, copy_verified(source, target, [&](uint64_t files) {
        copied = before + files;
        send_progress(app, copied, total, "");
      }));
      copied = before + counts.files;
    } else {
      auto status = copy_file_durably(source, target);
      if (!status.ok()) return std::move(status).error().context(copying_step(source));
      ++copied;
      send_progress(app, copied, total, "");
    }
  }
  CV_TRY_STATUS(flush_file_system(incoming));

  FileCounts at_source, at_target;
  for (const VaultEntry& entry : entries) {
    const FileCounts s = entry_counts(from / entry.name, entry.folder);
    const FileCounts t = entry_counts(incoming / entry.name, entry.folder);
    at_source.files += s.files;
    at_source.bytes += s.bytes;
    at_target.files += t.files;
    at_target.bytes += t.bytes;
  }
  const char* left_alone = " \u2014 the original has been left alone";
  if (at_source.files != at_target.files) {
    return Error("move verification failed: " + std::to_string(at_source.files) + " files at the source, " +
                 std::to_string(at_target.files) + " at the destination" + left_alone);
  }
  if (at_source.bytes != at_target.bytes) {
    return Error("move verification failed: " + std::to_string(at_source.bytes) + " bytes at the source, " +
                 std::to_string(at_target.bytes) + " at the destination" + left_alone);
  }
  return copied;
}

// Renames the verified entries from `incoming` into `to`, library last. On a failure the entries
// already renamed go back into `incoming`, so `to` never holds part of a vault.
Status rename_into_place(const std::filesystem::path& incoming, const std::filesystem::path& to,
                         const std::vector<VaultEntry>& entries) {
  std::vector<const VaultEntry*> order;
  for (const VaultEntry& e : entries) {
    if (e.name != "library") order.push_back(&e);
  }
  for (const VaultEntry& e : entries) {
    if (e.name == "library") order.push_back(&e);
  }
  std::vector<const VaultEntry*> done;
  for (const VaultEntry* e : order) {
    std::error_code ec;
    std::filesystem::rename(incoming / e->name, to / e->name, ec);
    if (ec) {
      for (const VaultEntry* back : done) {
        std::error_code ignored;
        std::filesystem::rename(to / back->name, incoming / back->name, ignored);
      }
      return Error::from_error_code(ec).context("moving " + display_path(incoming / e->name) + " into " +
                                                display_path(to));
    }
    done.push_back(e);
  }
  return ok_status();
}


}  // namespace

ScopedFailingRemoval::ScopedFailingRemoval(std::filesystem::path path) {
  std::lock_guard lock(failing_removal_mutex());
  failing_removal() = std::move(path);
}

ScopedFailingRemoval::~ScopedFailingRemoval() {
  std::lock_guard lock(failing_removal_mutex());
  failing_removal().reset();
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.has_root_path() != b.has_root_path()) return false;
  return a.root_name() == b.root_name() && names_of(a) == names_of(b);
}

bool is_empty_target(const std::filesystem::path& path) {
  // Only a target that is really absent counts as new; one that cannot be examined does not.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return is_empty_or_missing_dir(path, {kIncomingFolder, kVaultLockFile});
}

Result<MoveOutcome> move_vault(const std::filesystem::path& from, const std::filesystem::path& to, AppHandle& app) {
  const Error not_a_vault(display_path(from) + " does not look like a vault");
  if (!has_library_dir(from)) return not_a_vault;
  // Both vaults are held for the whole move: the old one before anything is looked at, the new one
  // once its folder exists, and it is looked at again then.
  CV_TRY_ASSIGN(VaultLock from_lock, lock_vault(Vault{from, {}}));
  if (!has_library_dir(from)) return not_a_vault;
  if (same_path(from, to)) return Error("the vault is already there");
  if (path_is_within(to, from)) {
    return Error(display_path(to) + " is inside the vault, so the vault cannot be moved there");
  }
  if (!is_empty_target(to)) return Error(display_path(to) + " is not empty");
  // An "empty" target can still hold the vault: in a leftover incoming folder, which is cleared
  // below.
  if (path_is_within(from, to)) {
    return Error(display_path(from) + " lies inside " + display_path(to) + ", so the vault cannot be moved there");
  }

  const std::vector<VaultEntry> entries = vault_entries(from);
  // The copy skips links and special files and the old copy is removed after it, so a vault
  // holding one would lose what it names.
  for (const VaultEntry& entry : entries) {
    if (entry.folder) CV_TRY_STATUS(refuse_links_and_special_files(from / entry.name, StartingFolder::MayBeLink));
  }
  uint64_t total = 0;
  for (const VaultEntry& entry : entries) total += entry_counts(from / entry.name, entry.folder).files;

  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  if (ec) return Error::from_error_code(ec);
  CV_TRY_ASSIGN(VaultLock to_lock, lock_vault(Vault{to, {}}));
  if (!is_empty_target(to)) return Error(display_path(to) + " is not empty");
  const std::filesystem::path incoming = to / kIncomingFolder;
  CV_TRY_STATUS(remove_entry(incoming));  // a leftover of a move that did not finish
  std::filesystem::create_directory(incoming, ec);
  if (ec) return Error::from_error_code(ec);

  auto copied = copy_entries(from, incoming, entries, total, app);
  if (copied.ok()) {
    auto placed = rename_into_place(incoming, to, entries);
    if (!placed.ok()) copied = std::move(placed).error();
  }
  if (!copied.ok()) {
    (void)remove_entry(incoming);
    return std::move(copied).error();
  }
  std::filesystem::remove(incoming, ec);
  CV_TRY_STATUS(flush_file_system(to));

  CV_TRY_STATUS(set_vault_root(to));

  MoveOutcome outcome;
  outcome.files = *copied;
  for (const VaultEntry& entry : entries) {
    auto removed = remove_entry(from / entry.name);
    if (!removed.ok() && !outcome.removal_failure) outcome.removal_failure = std::move(removed).error();
  }
  // The old folder is no vault any more: its lock file goes with it, when nothing else is left.
  if (!outcome.removal_failure && is_empty_or_missing_dir(from, {kVaultLockFile})) {
    ::unlink(vault_lock_path(from).c_str());
    ::rmdir(from.c_str());
  }
  return outcome;
}

Result<std::string> set_vault_location_work(AppHandle& app, std::string_view path) {
  const std::filesystem::path target = std::filesystem::path(std::string(path));
  const std::filesystem::path current = vault_root_in_force();
  if (same_path(target, current)) return std::string("That is already where the vault lives");
  if (has_library_dir(target)) {
    auto set = set_vault_root(target);
    if (!set.ok()) return rendered_error(set.error());
    return "Now using the vault already in " + display_path(target);
  }
  if (!is_empty_target(target)) {
    return Error(display_path(target) +
                 " already has files in it. Pick an empty folder, or one that already holds a vault.");
  }
  if (has_library_dir(current)) {
    auto moved = move_vault(current, target, app);
    if (!moved.ok()) return rendered_error(moved.error());
    const std::string count = std::to_string(moved->files);
    if (moved->removal_failure) {
      return Error("Moved " + count + " files to " + display_path(target) + ", but the old copy in " +
                   display_path(current) + " could not be removed completely: " +
                   error_text(*moved->removal_failure));
    }
    return "Moved " + count + " files to " + display_path(target);
  }
  auto set = set_vault_root(target);
  if (!set.ok()) return rendered_error(set.error());
  return "The vault is now at " + display_path(target);
}

}  // namespace corvanel
