#include "commands/vault_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "commands/interrupted_move.h"
#include "commands/move_pieces.h"
#include "commands/vault_opener.h"
#include "commands/vault_recovery.h"
#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "removal/removal.h"
#include "settings/config_file.h"
#include "util/durability.h"
#include "util/file_steps.h"
#include "vault/library.h"
#include "vault/plain_tree.h"
#include "vault/vault_lock.h"
#include "vault/verified_copy.h"

namespace corvanel {

namespace {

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

// True when `to` lies in the vault at `from` or in one of the folders the move copies, however
// either is spelled or reached: a copy into its own tree would meet its own copies. A folder of
// the vault mounted at a second place as well is caught by its identity.
bool lies_in_vault(const std::filesystem::path& to, const std::filesystem::path& from) {
  if (path_is_within(to, from)) return true;
  for (const VaultEntry& entry : vault_entries(from)) {
    if (entry.folder && path_is_within(to, from / entry.name)) return true;
  }
  return false;
}

FileCounts entry_counts(const std::filesystem::path& path, bool folder) {
  if (folder) return count_files_and_bytes(path);
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || status.type() != std::filesystem::file_type::regular) return {};
  const uint64_t size = std::filesystem::file_size(path, ec);
  return ec ? FileCounts{} : FileCounts{1, size};
}

// Copies one file as the world copies do, flushed to disk. The system's error alone.
Status copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  CV_TRY_STATUS(copy_one_file(from, to));
  return flush_file(to);
}

// Checks the vault's entries at `copy` against those at `from`, files and bytes.
Status verify_entries(const std::filesystem::path& from, const std::filesystem::path& copy,
                      const std::vector<VaultEntry>& entries) {
  FileCounts at_source, at_target;
  for (const VaultEntry& entry : entries) {
    const FileCounts s = entry_counts(from / entry.name, entry.folder);
    const FileCounts t = entry_counts(copy / entry.name, entry.folder);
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
  return ok_status();
}

// Copies the entries into `incoming` and checks the copy against the source, files and bytes. Each
// copy flushes its own files and folders, so nothing else waiting to be written on that disk holds
// the move up.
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
  CV_TRY_STATUS(flush_folder(incoming));
  CV_TRY_STATUS(verify_entries(from, incoming, entries));
  return copied;
}

// Renames the verified entries from `incoming` into `to`, library last, so a target never holds a
// library/ before the rest is in place; then the emptied incoming folder goes, and `to` is flushed.
// What a failure leaves is removed by undo_move_into.
Status rename_into_place(const std::filesystem::path& incoming, const std::filesystem::path& to,
                         const std::vector<VaultEntry>& entries) {
  std::vector<const VaultEntry*> order;
  for (const VaultEntry& e : entries) {
    if (e.name != "library") order.push_back(&e);
  }
  for (const VaultEntry& e : entries) {
    if (e.name == "library") order.push_back(&e);
  }
  for (const VaultEntry* e : order) {
    std::error_code ec;
    std::filesystem::rename(incoming / e->name, to / e->name, ec);
    if (ec) {
      return Error::from_error_code(ec).context("moving " + display_path(incoming / e->name) + " into " +
                                                display_path(to));
    }
  }
  CV_TRY_STATUS(remove_emptied_folder_checked(incoming));
  return flush_folder(to);
}

// A leftover incoming folder at `to` of a move whose copy was never verified, settled against the
// vault at `from` before anything is copied there: it may hold the only whole copy of a world that
// vault has lost since, and then the move does not go on.
Status clear_leftover_incoming(const std::filesystem::path& to, const std::filesystem::path& from) {
  const std::filesystem::path incoming = to / kIncomingFolder;
  if (!entry_exists(incoming)) return ok_status();
  CV_TRY_STATUS(settle_staging(incoming, Vault{from, {}}));
  if (!entry_exists(incoming)) return ok_status();
  return Error(display_path(to) + " is not empty: " + display_path(incoming) +
               " holds a copy an earlier move left, which this vault does not hold whole");
}

// Copies the vault `from` (its folder `source`) into the target's incoming folder, verifies it
// there, marks the target as the move's own and renames the pieces into place; with both vaults'
// locks held. A failure in the incoming folder or the marker is the move's step over the system's
// error: a copy of a source file stays "copying {}".
Result<uint64_t> fill_target(const std::filesystem::path& from, const std::filesystem::path& source,
                             const std::filesystem::path& to, const std::vector<VaultEntry>& entries, uint64_t total,
                             AppHandle& app) {
  if (!is_empty_target(to)) return Error(display_path(to) + " is not empty");
  const std::filesystem::path incoming = to / kIncomingFolder;
  const auto unnamed = [&](Error error) {
    return without_path_in(incoming, std::move(error), moving_vault_step(from, to));
  };
  if (Status made = create_folders_durably(incoming); !made.ok()) return unnamed(std::move(made).error());
  auto copied = copy_entries(source, incoming, entries, total, app);
  if (!copied.ok()) return unnamed(std::move(copied).error());
  if (Status noted = write_move_note(to / kMovedFromMarker, from); !noted.ok()) {
    return move_step_failure(noted.error(), from, to);
  }
  if (Status placed = rename_into_place(incoming, to, entries); !placed.ok()) return unnamed(std::move(placed).error());
  // Counted again where they now lie, before anything names them or the old copy goes: a driver
  // that loses what a folder holds when it renames it (fusefat) must not cost the vault.
  CV_TRY_STATUS(verify_entries(source, to, entries));
  return copied;
}

// The folders from `to` up that are missing, `to` first: those a move into it makes.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& to) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = to; !at.empty() && !entry_exists(at); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  return missing;
}

// A target the move was undone in keeps nothing of the store's: the folders the move made go
// (`made`, deepest first) while they are empty, and a folder that was there loses the lock file.
// The target's lock is let go of first, so no open file of ours keeps the folder.
void leave_target_as_found(const std::filesystem::path& to, const std::vector<std::filesystem::path>& made,
                           std::optional<VaultLock>& to_lock) {
  to_lock.reset();
  if (made.empty()) {
    (void)remove_store_note(to / kVaultLockFile);
    return;
  }
  for (const std::filesystem::path& folder : made) {
    if (!remove_emptied_folder(folder, {kVaultLockFile})) return;
  }
}

// The parts of an old copy that lie elsewhere, in the removal's words, as one failure to name.
Error parts_left(const std::vector<Error>& left) {
  std::string text;
  for (const Error& part : left) text += (text.empty() ? "" : "; ") + part.text();
  return Error(text);
}

// move_vault with the lock of `from` held by the caller (`from_lock`). The move works in the folder
// that lock was taken in, never again through a link at `from` that the player may point elsewhere
// meanwhile; `from` names the vault in its answers and notes, as config.json does.
Result<MoveOutcome> move_locked_vault(const std::filesystem::path& from, const std::filesystem::path& to,
                                      VaultLock& from_lock, AppHandle& app) {
  const std::filesystem::path& source = from_lock.folder();
  if (!has_library_dir(source)) return Error(display_path(from) + " does not look like a vault");
  if (same_path(from, to)) return Error("the vault is already there");
  if (lies_in_vault(to, source)) {
    return Error(display_path(to) + " is inside the vault, so the vault cannot be moved there");
  }
  if (!is_empty_target(to)) return Error(display_path(to) + " is not empty");
  // An "empty" target can still hold the vault: in a leftover incoming folder, which is cleared
  // below.
  if (path_is_within(source, to)) {
    return Error(display_path(from) + " lies inside " + display_path(to) + ", so the vault cannot be moved there");
  }

  const std::vector<VaultEntry> entries = vault_entries(source);
  // The copy skips links and special files and the old copy is removed after it, so a vault
  // holding one would lose what it names.
  for (const VaultEntry& entry : entries) {
    if (entry.folder) {
      CV_TRY_STATUS(refuse_links_mounts_and_special_files(source / entry.name, StartingFolder::MayBeLink));
    }
  }
  uint64_t total = 0;
  for (const VaultEntry& entry : entries) total += entry_counts(source / entry.name, entry.folder).files;

  // From here until config.json names the target, a killed move is undone by the next command.
  const std::filesystem::path record = source / kMovingToRecord;
  const std::vector<std::filesystem::path> made = missing_folders(to);
  // A disk the system turned read-only can still be copied away, and nothing can change the vault
  // there meanwhile: the move goes on without its note, and leaves the old copy as it is.
  bool read_only = false;
  if (Status noted = write_move_note(record, to); !noted.ok()) {
    if (noted.error().os_error() != EROFS) return move_step_failure(noted.error(), from, to);
    read_only = true;
  }
  // A move that fails before then leaves the old vault in use and nothing of itself behind.
  std::optional<VaultLock> to_lock;
  const auto abandon = [&](Error error, bool target_held) -> Error {
    if (!target_held || undo_move_into(to, from).ok()) {
      (void)drop_move_note(record);
      leave_target_as_found(to, made, to_lock);
    }
    return error;
  };
  if (Status made = create_folders_durably(to); !made.ok()) return abandon(std::move(made).error(), false);
  // The new vault is held once its folder exists, and looked at again then.
  auto locked = lock_vault(Vault{to, {}});
  if (!locked.ok()) return abandon(std::move(locked).error(), false);
  to_lock.emplace(std::move(locked).value());
  // Nothing of this move is in the target yet, so a refusal here leaves the target as it is.
  if (Status cleared = clear_leftover_incoming(to, from); !cleared.ok()) return abandon(std::move(cleared).error(), false);
  auto copied = fill_target(from, source, to, entries, total, app);
  if (!copied.ok()) return abandon(std::move(copied).error(), true);

  // A failed write of config.json may still have put it in place: both vaults then stay whole, and
  // the next command settles the move by what config.json names.
  CV_TRY_STATUS(set_vault_root(to));

  MoveOutcome outcome;
  outcome.files = *copied;
  // The vault is whole in its new place; the answer names what is left of the old copy.
  if (read_only) {
    outcome.removal_failure = file_step_errno(removing_step(from), EROFS);
  } else if (auto apart = take_old_vault_apart(source, from, from_lock); !apart.ok()) {
    const int err = apart.error().os_error();
    outcome.removal_failure = err != 0 ? file_step_errno(removing_step(from), err) : std::move(apart).error();
  } else if (!apart->empty()) {
    outcome.removal_failure = parts_left(*apart);
  }
  if (outcome.removal_failure) {
    after_naming_old_copy(to, {from, *outcome.removal_failure});
  } else {
    // The move is whole and on disk. The marker is only a note: one that comes back after a crash
    // is dropped again by the next command, so it is not flushed away (nor is its failure the
    // move's).
    (void)remove_store_note(to / kMovedFromMarker, NoteFlush::None);
  }
  return outcome;
}

// "the old copy in {} could not be removed completely: {}": the vault is whole and in use elsewhere,
// and this folder still holds a copy of it.
std::string old_copy_text(const OldCopyLeft& left) {
  return "the old copy in " + display_path(left.folder) + " could not be removed completely: " + error_text(left.why);
}

// An answer that also names an old copy that could not be removed. What the player asked for is
// done, so a success stays one.
Result<std::string> with_old_copy_left(const Result<std::string>& answer, const OldCopyLeft& left) {
  if (answer.ok()) return *answer + ", but " + old_copy_text(left);
  return Error(error_text(answer.error()) + "; " + old_copy_text(left));
}

// The body's steps once the current vault is held (`held`); `unheld` is the failure to take its
// lock, which only a move needs (adopting a vault, or recording a place, changes nothing of the
// current one).
Result<std::string> location_work_held(AppHandle& app, const std::filesystem::path& target,
                                       const std::filesystem::path& current, VaultLock* held,
                                       const std::optional<Error>& unheld) {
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
    if (unheld || !held) return rendered_error(unheld ? *unheld : Error("locking the vault " + display_path(current)));
    auto moved = move_locked_vault(current, vault_folder_path(target), *held, app);
    if (!moved.ok()) return rendered_error(moved.error());
    const std::string moved_text = "Moved " + std::to_string(moved->files) + " files to " + display_path(target);
    if (moved->removal_failure) return with_old_copy_left(moved_text, {current, *moved->removal_failure});
    return moved_text;
  }
  auto set = set_vault_root(target);
  if (!set.ok()) return rendered_error(set.error());
  return "The vault is now at " + display_path(target);
}

}  // namespace

std::filesystem::path vault_folder_path(const std::filesystem::path& path) {
  std::filesystem::path trimmed = path;
  while (trimmed.has_relative_path() && (trimmed.filename().empty() || trimmed.filename() == ".")) {
    trimmed = trimmed.parent_path();
  }
  return trimmed.empty() ? path : trimmed;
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
  if (!has_library_dir(from)) return Error(display_path(from) + " does not look like a vault");
  // Held for the whole move, from before anything is looked at.
  CV_TRY_ASSIGN(VaultLock from_lock, lock_vault(Vault{from, {}}));
  return move_locked_vault(vault_folder_path(from), vault_folder_path(to), from_lock, app);
}

Result<std::string> set_vault_location_work(AppHandle& app, std::string_view path) {
  const std::filesystem::path target = std::filesystem::path(std::string(path));
  for (;;) {
    const std::filesystem::path current = vault_folder_path(vault_root_in_force());
    std::error_code ec;
    if (!std::filesystem::is_directory(current, ec)) {
      return location_work_held(app, target, current, nullptr, std::nullopt);
    }
    // The current vault is held from before anything is looked at, and what a killed move left
    // around it is settled first, so the repeated move finds it finished or undone.
    auto held = lock_vault(Vault{current, {}});
    if (!held.ok()) return location_work_held(app, target, current, nullptr, std::move(held).error());
    // A move that ended while this waited has put the vault elsewhere.
    if (!same_path(vault_root_in_force(), current)) continue;
    // An old copy that cannot be taken apart now holds nothing up: the answer names it (one
    // another command holds goes at a later settling, unnamed).
    auto settled = recover_vault(current);
    if (!settled.ok()) return rendered_error(settled.error());
    // A killed move from a vault that could hold no note of it (a read-only disk) is finished by
    // picking its target again: what it left there is taken back first.
    if (Status cleared = settle_move_left_in(vault_folder_path(target), current); !cleared.ok()) {
      return rendered_error(cleared.error());
    }
    Result<std::string> answer = location_work_held(app, target, current, &*held, std::nullopt);
    // A folder is named as an old copy only while it is one: this move may have put the vault there.
    const std::optional<OldCopyLeft>& left = settled->old_copy_left;
    if (left && !left->held_by_another && !same_path(left->folder, target) &&
        !same_path(left->folder, vault_root_in_force())) {
      after_naming_old_copy(current, *left);
      return with_old_copy_left(answer, *left);
    }
    return answer;
  }
}

}  // namespace corvanel
