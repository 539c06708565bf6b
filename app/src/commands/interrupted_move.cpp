#include "commands/interrupted_move.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "commands/first_failure.h"
#include "commands/move_pieces.h"
#include "commands/vault_location.h"
#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "platform/file_system_id.h"
#include "platform/folder_tree.h"
#include "platform/run_folder.h"
#include "removal/removal.h"
#include "settings/config_file.h"
#include "util/durability.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "vault/library.h"
#include "vault/vault_lock.h"
#include "vault/world_swap.h"

namespace corvanel {

namespace {

namespace fs = std::filesystem;

// A note names one folder; anything far larger is not one of ours.
constexpr uint64_t kMaxNoteBytes = 64 * 1024;

// A note's temporary file, left when a write of it was cut short (util/file_io.h names them
// ".{name}.{run}.tmp").
bool is_note_temporary(const std::string& name) {
  if (!temp_file_writer(name)) return false;
  for (const char* note : {kMovingToRecord, kMovedFromMarker}) {
    if (name.starts_with("." + std::string(note) + ".")) return true;
  }
  return false;
}

// The temporaries of notes in `folder`, from one listing; `traces` is set when it also holds a note
// or an incoming folder.
std::vector<fs::path> note_temporaries(const fs::path& folder, bool& traces) {
  std::vector<fs::path> temporaries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == kMovingToRecord || name == kMovedFromMarker || name == kIncomingFolder) traces = true;
    if (is_note_temporary(name)) temporaries.push_back(it->path());
  }
  return temporaries;
}

void remove_note_temporaries(const fs::path& folder) {
  bool traces = false;
  const std::vector<fs::path> temporaries = note_temporaries(folder, traces);
  for (const fs::path& temporary : temporaries) remove_store_temporary(temporary);
  if (!temporaries.empty()) (void)flush_folder(folder);
}

bool note_names(const fs::path& file, const fs::path& vault) {
  const std::optional<fs::path> named = read_move_note(file);
  return named && same_path(*named, vault);
}

// True when `named` is `folder` itself, however it is spelled: a vault folder renamed by hand to a
// name its own note gives.
bool names_itself(const fs::path& named, const fs::path& folder) {
  std::error_code ec;
  return same_path(named, folder) || fs::equivalent(named, folder, ec);
}

// A failure of one of the store's own files of the move from `from` to `to`, as the move's step.
Status as_move_step(Status status, const fs::path& from, const fs::path& to) {
  if (status.ok()) return status;
  return move_step_failure(status.error(), from, to);
}

// Runs `step` on the other folder of a move with that folder's vault lock, which is only tried: the
// caller already holds its own vault's lock, and two such callers must never wait for each other.
// `step` is handed the lock, so it can let go of it before its file is removed.
template <typename Step>
Status with_other_vault(const fs::path& folder, Step step) {
  if (!entry_exists(folder)) return ok_status();
  CV_TRY_ASSIGN(std::optional<VaultLock> lock, try_lock_vault_checked(Vault{folder, {}}));
  if (!lock) {
    return Error(display_path(folder) + " is in use by another command, or cannot be changed")
        .with_os_error(EWOULDBLOCK);
  }
  return step(*lock);
}

// The folder `named` as the system resolves it now (a link followed); `named` itself when it
// cannot be resolved.
fs::path resolved_folder(const fs::path& named) {
  std::error_code ec;
  fs::path folder = fs::canonical(named, ec);
  return ec ? named : folder;
}

// True while `folder` holds anything of a vault: one of its parts (a part left on a disk mounted
// there among them) or a move's notes and copies.
bool holds_vault_entries(const fs::path& folder) {
  for (const char* name : {"library", "backups", "exports", "settings.json", kIncomingFolder, kRemovedLibrary,
                           kMovingToRecord, kMovedToRecord, kMovedFromMarker}) {
    if (entry_exists(folder / name)) return true;
  }
  return false;
}

// The old folder `folder` (resolved, no link) of a vault that has left it, with `lock` held on it
// when given; `named` is the folder as config.json named it, perhaps a link to `folder`. Once
// nothing of the vault is in it, the store's lock file goes, the lock let go first (a file system
// that keeps a removed open file under a hidden name would keep the folder too); then the folder
// goes when that leaves it empty and it is no mount point, and so does a link at `named` once it
// names nothing. A folder that stays (a disk mounted there, the player's own files in it) is the
// player's, and no failure.
Status let_old_folder_go(const fs::path& folder, const fs::path& named, VaultLock* lock) {
  if (entry_exists(folder)) {
    if (holds_vault_entries(folder)) return ok_status();
    if (lock) lock->release();
    tidy_trash(folder);
    remove_abandoned_temporaries(folder);
    CV_TRY_STATUS(remove_store_note(folder / kVaultLockFile));
    if (is_mount_point(folder)) return ok_status();
    CV_TRY_STATUS(remove_emptied_folder_checked(folder));
    if (entry_exists(folder)) return ok_status();
  }
  if (same_path(named, folder)) return ok_status();
  return remove_link_to_removed_folder(named);
}

// A part of the vault the player keeps on another disk behind a link: the link goes, since the
// vault is whole elsewhere, and what it names stays where it is, named for the player by its own
// path: the words that name it. The link's removal never reaches what it names. Fails with
// "removing {part}".
Result<std::string> unlink_part_kept_elsewhere(const fs::path& part) {
  const fs::path copy = resolved_folder(part);
  CV_TRY_STATUS(discard_verified(part));
  return display_path(part) + " was a link to " + display_path(copy) + ", which was left as it is";
}

// From here on the old copy at `from` is never taken for the vault to go back to.
Status confirm_old_copy_goes(const fs::path& from) {
  const fs::path moving = from / kMovingToRecord;
  if (!entry_exists(moving)) return ok_status();
  if (::rename(moving.c_str(), (from / kMovedToRecord).c_str()) != 0) return file_step_errno(removing_step(moving));
  return flush_folder(from);
}

// What a settling answers of an old copy it could not take apart: as the move's own removal words
// it, "removing {from}" over the system's error, never the store's own files in it.
OldCopyLeft old_copy_left(const fs::path& from, const Error& error) {
  if (error.os_error() == EWOULDBLOCK) return OldCopyLeft{from, error, true};
  if (error.os_error() == 0) return OldCopyLeft{from, error};
  return OldCopyLeft{from, file_step_errno(removing_step(from), error.os_error())};
}

// A library that a move of an earlier version renamed aside goes back where a player finds it;
// whatever of it the vault in force holds goes after, world by world.
Status put_aside_library_back(const fs::path& from) {
  const fs::path aside = from / kRemovedLibrary;
  const fs::path library = from / "library";
  if (!entry_is_folder(aside)) return ok_status();
  if (!entry_exists(library)) {
    CV_TRY_STATUS(rename_no_replace(aside, library).context("moving " + display_path(aside) + " into " + display_path(from)));
    return flush_folder(from);
  }
  auto listing = list_dir(aside);
  if (!listing.ok()) return ok_status();
  for (const std::string& name : listing->names) {
    if (entry_exists(library / name)) continue;
    CV_TRY_STATUS(rename_no_replace(aside / name, library / name)
                      .context("moving " + display_path(aside / name) + " into " + display_path(library)));
  }
  CV_TRY_STATUS(flush_folder(library));
  CV_TRY_STATUS(flush_folder(aside));
  (void)remove_emptied_folder(aside);
  return ok_status();
}

// What a killed move from `from` put into `to` goes where `from` holds the same (see below).
Status undo_killed_pieces(const fs::path& to, const fs::path& from) {
  const fs::path marker = to / kMovedFromMarker;
  const fs::path incoming = to / kIncomingFolder;
  const Vault proof{from, {}};
  // A vault adopted from a target's incoming folder lives there: that folder is no leftover.
  const bool incoming_is_ours = entry_exists(incoming) && !path_is_within(from, incoming);
  if (!entry_exists(marker)) {
    return incoming_is_ours ? settle_staging(incoming, proof) : ok_status();
  }
  if (!note_names(marker, from)) return ok_status();  // the pieces are another vault's
  FirstFailure failure;
  failure.keep(settle_pieces(to, proof, std::nullopt));
  if (incoming_is_ours) {
    failure.keep(settle_pieces(incoming, proof, to));
    (void)remove_emptied_folder(incoming);
  }
  if (failure.ok()) failure.keep(as_move_step(drop_move_note(marker), from, to));
  return failure.take();
}

// The settling's undo of a killed move from `from` (the vault in force) into `to`, with `to`'s lock
// held: what the move put there goes where `from` holds the same, and what `to` holds that `from`
// lacks stays, so `to` may stay a vault of its own. A copy never verified is the move's own staging,
// but a piece of it whose source `from` no longer holds whole stays with it. A folder the player
// picked and the move left empty keeps nothing of the store's: its lock file goes too, let go of
// first.
Status undo_killed_move_into(const fs::path& to, const fs::path& from, VaultLock& lock) {
  if (!entry_exists(to)) return ok_status();
  tidy_trash(to);
  remove_note_temporaries(to);
  CV_TRY_STATUS(undo_killed_pieces(to, from));
  if (!is_empty_or_missing_dir(to, {kVaultLockFile})) return ok_status();
  lock.release();
  return as_move_step(remove_store_note(to / kVaultLockFile), from, to);
}

// The settling's take-apart of the old copy at `named` of the vault in force, in the folder `lock`
// was taken in: each piece goes where the vault in force holds the same. What it lacks stays, so
// the folder may stay a vault of its own; its notes go either way. A part behind a link that this
// leaves empty loses its link; the folder it names stays.
Status take_killed_copy_apart(const fs::path& named, const Vault& in_force, VaultLock& lock) {
  const fs::path from = lock.folder();
  if (!entry_exists(from)) return ok_status();
  mark_source_removal(from);
  CV_TRY_STATUS(confirm_old_copy_goes(from));
  CV_TRY_STATUS(put_aside_library_back(from));
  tidy_trash(from);
  remove_abandoned_temporaries(from);
  CV_TRY_STATUS(settle_pieces(from, in_force, std::nullopt));
  std::error_code ec;
  for (const char* name : {"library", "backups", "exports"}) {
    const fs::path part = from / name;
    if (fs::is_symlink(part, ec) && path_is_folder(part) && is_empty_or_missing_dir(part)) {
      CV_TRY_STATUS(unlink_part_kept_elsewhere(part));
    }
  }
  CV_TRY_STATUS(drop_move_note(from / kMovedToRecord));
  return let_old_folder_go(from, named, &lock);
}

// The incoming folder of the vault in force: once the move's marker says its copy was verified, the
// pieces the vault lacks are placed and those it holds the same of go; a copy never verified is the
// move's own staging, which nothing lists or records, but for the pieces the vault does not hold
// whole.
Status settle_incoming(const fs::path& root, bool verified) {
  const fs::path incoming = root / kIncomingFolder;
  if (!entry_exists(incoming)) return ok_status();
  if (!verified) return settle_staging(incoming, Vault{root, {}});
  Status settled = settle_pieces(incoming, Vault{root, {}}, root);
  (void)remove_emptied_folder(incoming);
  return settled;
}

}  // namespace

Status write_move_note(const fs::path& file, const fs::path& vault) {
  return write_file_atomically(file, vault.native()).context(writing_step(file));
}

std::string moving_vault_step(const fs::path& from, const fs::path& to) {
  return "moving " + display_path(from) + " to " + display_path(to);
}

Error move_step_failure(const Error& error, const fs::path& from, const fs::path& to) {
  return system_error_of(error).context(moving_vault_step(from, to));
}

std::optional<fs::path> read_move_note(const fs::path& file) {
  auto bytes = read_whole_file(file, kMaxNoteBytes);
  if (!bytes.ok() || bytes->empty()) return std::nullopt;
  return vault_folder_path(fs::path(std::move(bytes).value()));
}

Status drop_move_note(const fs::path& file) { return remove_store_note(file); }

void after_naming_old_copy(const fs::path& root, const OldCopyLeft& left) {
  switch (left.why.os_error()) {
    case EIO:
    case ENOSPC:
    case EDQUOT:
    case ENOMEM:
    case EWOULDBLOCK:
      return;
    default:
      (void)drop_move_note(root / kMovedFromMarker);
  }
}

Status undo_move_into(const fs::path& to, const fs::path& from) {
  if (!entry_exists(to)) return ok_status();
  remove_note_temporaries(to);
  FirstFailure failure;
  const fs::path marker = to / kMovedFromMarker;
  const bool placed = note_names(marker, from);
  if (placed) {
    // library first, so the target stops looking like a vault before the rest goes.
    for (const char* name : {"library", "backups", "exports", "settings.json"}) {
      if (entry_exists(to / name)) failure.keep(discard_moved(to / name));
    }
  }
  // A vault adopted from a target's incoming folder lives there: that folder is no leftover.
  const fs::path incoming = to / kIncomingFolder;
  if (entry_exists(incoming) && !path_is_within(from, incoming)) {
    if (placed) {
      failure.keep(discard_moved(incoming));
    } else {
      remove_store_temporary(incoming);
      failure.keep(flush_folder(to));
    }
  }
  if (failure.ok() && placed) failure.keep(drop_move_note(marker));
  return failure.take();
}

Result<std::vector<Error>> take_old_vault_apart(const fs::path& from, const fs::path& named, VaultLock& lock) {
  std::vector<Error> left;
  if (!entry_exists(from)) return left;
  mark_source_removal(from);
  CV_TRY_STATUS(confirm_old_copy_goes(from));

  FirstFailure failure;
  std::error_code ec;
  // library first, so the old folder stops looking like a vault at once.
  for (const char* name : {"library", "backups", "exports"}) {
    const fs::path part = from / name;
    if (!fs::is_directory(part, ec)) continue;
    if (fs::is_symlink(part, ec)) {
      Result<std::string> kept = unlink_part_kept_elsewhere(part);
      if (kept.ok()) {
        left.push_back(Error(std::move(kept).value()));
      } else {
        failure.keep(std::move(kept).error());
      }
      continue;
    }
    Status gone = discard_moved(part);
    if (gone.ok()) continue;
    // Another disk mounted there cannot leave: it stays as it is, named.
    if (is_mount_point(part)) {
      left.push_back(std::move(gone).error());
    } else {
      failure.keep(std::move(gone));
    }
  }
  if (fs::symlink_status(from / "settings.json", ec).type() == fs::file_type::regular) {
    failure.keep(discard_moved(from / "settings.json"));
  }
  if (!failure.ok()) return failure.take().error();

  // What is left lies elsewhere for good, and only the answer names it: no note of the move stays.
  CV_TRY_STATUS(drop_move_note(from / kMovedToRecord));
  // A marker of an earlier move into `from` speaks of a vault that is no longer here.
  if (entry_exists(from / kMovedFromMarker)) CV_TRY_STATUS(drop_move_note(from / kMovedFromMarker));
  CV_TRY_STATUS(let_old_folder_go(from, named, &lock));
  return left;
}

Status settle_move_left_in(const fs::path& to, const fs::path& root) {
  // A note in `root` tells of a move the settling finishes; this is only for one that left none.
  if (entry_exists(root / kMovingToRecord) || entry_exists(root / kMovedToRecord)) return ok_status();
  // Its marker names `root`, or was never put in place (its temporary may be there).
  if (names_itself(to, root)) return ok_status();
  if (entry_exists(to / kMovedFromMarker) && !note_names(to / kMovedFromMarker, root)) return ok_status();
  auto listing = list_dir(to);
  if (!listing.ok() || listing->entry_error) return ok_status();
  const auto left_by_the_move = [](const std::string& name) {
    for (const char* ours : {kMovedFromMarker, kIncomingFolder, kVaultLockFile, "library", "backups", "exports",
                             "settings.json"}) {
      if (name == ours) return true;
    }
    return is_note_temporary(name) || run_folder_kind(name) == RunFolderKind::Trash;
  };
  for (const std::string& name : listing->names) {
    if (!left_by_the_move(name)) return ok_status();
  }
  return with_other_vault(to, [&](VaultLock& lock) { return undo_killed_move_into(to, root, lock); });
}

Result<SettledMove> settle_interrupted_move(const fs::path& root) {
  const fs::path record = root / kMovingToRecord;
  const fs::path marker = root / kMovedFromMarker;
  // The common case costs one listing of the vault's root.
  bool traces = false;
  const std::vector<fs::path> temporaries = note_temporaries(root, traces);
  if (!traces && temporaries.empty()) return SettledMove{};
  if (!same_path(load_config(), root)) return SettledMove{};

  // A note whose write was cut short never took effect.
  remove_note_temporaries(root);
  FirstFailure failure;
  SettledMove settled;
  if (const std::optional<fs::path> to = read_move_note(record)) {
    Status undone = names_itself(*to, root) ? ok_status() : with_other_vault(*to, [&](VaultLock& lock) {
      return undo_killed_move_into(*to, root, lock);
    });
    if (undone.ok()) undone = as_move_step(drop_move_note(record), root, *to);
    failure.keep(std::move(undone));
  }
  const std::optional<fs::path> from = read_move_note(marker);
  // The marker is written once the copy in the incoming folder is verified and on disk.
  failure.keep(settle_incoming(root, entry_exists(marker)));
  if (from && names_itself(*from, root)) {
    failure.keep(as_move_step(drop_move_note(marker), *from, root));
  } else if (from) {
    const bool unconfirmed = note_names(*from / kMovingToRecord, root);
    if (!unconfirmed && !note_names(*from / kMovedToRecord, root)) {
      // A move that is over, but for its old folder when that was left empty. One that cannot go
      // (a mount point, a link, a read-only disk) holds nothing of the vault, so it holds nothing
      // up either: this answer names it, once.
      Status over = let_old_folder_go(resolved_folder(*from), *from, nullptr);
      failure.keep(as_move_step(drop_move_note(marker), *from, root));
      if (!over.ok()) settled.old_copy_left = old_copy_left(*from, over.error());
    } else if (has_library_dir(root)) {
      // The move stopped before it saw config.json on disk (its write may even have failed at the
      // last flush), so it is written again before the old copy goes.
      Status recorded = unconfirmed ? set_vault_root(root) : ok_status();
      if (!recorded.ok()) {
        failure.keep(std::move(recorded));
      } else if (Status taken = with_other_vault(*from, [&](VaultLock& lock) {
                   return take_killed_copy_apart(*from, Vault{root, {}}, lock);
                 });
                 taken.ok()) {
        failure.keep(as_move_step(drop_move_note(marker), *from, root));
      } else {
        settled.old_copy_left = old_copy_left(*from, taken.error());
      }
    }
  }
  CV_TRY_STATUS(failure.take());
  return settled;
}

}  // namespace corvanel
