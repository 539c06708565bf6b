#include "commands/interrupted_move.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "commands/test_overrides.h"
#include "commands/vault_location.h"
#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "settings/config_file.h"
#include "util/durability.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "vault/library.h"
#include "vault/vault_lock.h"

namespace corvanel {

namespace {

// A note names one folder; anything far larger is not one of ours.
constexpr uint64_t kMaxNoteBytes = 64 * 1024;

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

Status remove_entry(const std::filesystem::path& path) {
  if (removal_is_refused(path)) {
    return file_step_error(removing_step(path), std::make_error_code(std::errc::permission_denied));
  }
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return file_step_error(removing_step(path), ec);
  return ok_status();
}

// Keeps the first failure of a run of steps that all go on.
class FirstFailure {
 public:
  void keep(Status status) {
    if (!status.ok() && status_.ok()) status_ = std::move(status);
  }
  bool ok() const { return status_.ok(); }
  Status take() { return std::move(status_); }

 private:
  Status status_;
};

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
std::vector<std::filesystem::path> note_temporaries(const std::filesystem::path& folder, bool& traces) {
  std::vector<std::filesystem::path> temporaries;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == kMovingToRecord || name == kMovedFromMarker || name == kIncomingFolder) traces = true;
    if (is_note_temporary(name)) temporaries.push_back(it->path());
  }
  return temporaries;
}

// Removes each of `paths` that is there, keeping the first failure, and flushes `folder` when
// anything went.
void remove_all_of(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& folder,
                   FirstFailure& failure) {
  bool removed = false;
  for (const std::filesystem::path& path : paths) {
    if (!entry_exists(path)) continue;
    removed = true;
    failure.keep(remove_entry(path));
  }
  if (removed) failure.keep(flush_folder(folder));
}

bool note_names(const std::filesystem::path& file, const std::filesystem::path& vault) {
  const std::optional<std::filesystem::path> named = read_move_note(file);
  return named && same_path(*named, vault);
}

// Runs `step` on the other folder of a move with that folder's vault lock, which is only tried: the
// caller already holds its own vault's lock, and two such callers must never wait for each other.
template <typename Step>
Status with_other_vault(const std::filesystem::path& folder, Step step) {
  if (!entry_exists(folder)) return ok_status();
  std::optional<VaultLock> lock = try_lock_vault(Vault{folder, {}});
  if (!lock) return Error(display_path(folder) + " is in use by another command, or cannot be changed");
  return step();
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

Status write_move_note(const std::filesystem::path& file, const std::filesystem::path& vault) {
  return write_file_atomically(file, vault.native()).context(writing_step(file));
}

std::optional<std::filesystem::path> read_move_note(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file, kMaxNoteBytes);
  if (!bytes.ok() || bytes->empty()) return std::nullopt;
  return std::filesystem::path(std::move(bytes).value());
}

Status drop_move_note(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return file_step_errno(removing_step(file));
  return flush_folder(file.parent_path());
}

Status undo_move_into(const std::filesystem::path& to, const std::filesystem::path& from) {
  if (!entry_exists(to)) return ok_status();
  FirstFailure failure;
  const std::filesystem::path marker = to / kMovedFromMarker;
  bool traces = false;
  std::vector<std::filesystem::path> leftovers = note_temporaries(to, traces);
  const bool placed = note_names(marker, from);
  if (placed) {
    // library first, so the target stops looking like a vault before the rest goes.
    for (const char* name : {"library", "backups", "exports", "settings.json"}) leftovers.push_back(to / name);
  }
  // A vault adopted from a target's incoming folder lives there: that folder is no leftover.
  const std::filesystem::path incoming = to / kIncomingFolder;
  if (!path_is_within(from, incoming)) leftovers.push_back(incoming);
  remove_all_of(leftovers, to, failure);
  if (failure.ok() && placed) failure.keep(drop_move_note(marker));
  return failure.take();
}

// The old folder once nothing of the vault is left in it: it is no vault any more, so its lock file
// goes and then the folder, unless something else is in it. A failure keeps the target's marker,
// so the next settling tries again.
Status remove_emptied_folder(const std::filesystem::path& from) {
  if (!entry_exists(from) || !is_empty_or_missing_dir(from, {kVaultLockFile})) return ok_status();
  ::unlink(vault_lock_path(from).c_str());
  if (::rmdir(from.c_str()) != 0 && errno != ENOENT) return file_step_errno(removing_step(from));
  return flush_folder(from.parent_path()).context(removing_step(from));
}

Status take_old_vault_apart(const std::filesystem::path& from) {
  if (!entry_exists(from)) return ok_status();
  mark_source_removal(from);
  const std::filesystem::path moving = from / kMovingToRecord;
  const std::filesystem::path moved = from / kMovedToRecord;
  if (entry_exists(moving)) {
    // From here on the old copy is never taken for the vault to go back to.
    if (::rename(moving.c_str(), moved.c_str()) != 0) return file_step_errno(removing_step(moving));
    CV_TRY_STATUS(flush_folder(from));
  }

  FirstFailure failure;
  const std::filesystem::path library = from / "library";
  const std::filesystem::path aside = from / kRemovedLibrary;
  std::error_code ec;
  if (std::filesystem::is_directory(library, ec)) {
    // An aside left by an earlier run would stand in the rename's way.
    failure.keep(remove_entry(aside));
    if (::rename(library.c_str(), aside.c_str()) != 0) {
      failure.keep(file_step_errno(removing_step(library)));
    } else {
      failure.keep(flush_folder(from));
    }
  }
  failure.keep(remove_entry(aside));
  for (const char* name : {"backups", "exports"}) {
    if (std::filesystem::is_directory(from / name, ec)) failure.keep(remove_entry(from / name));
  }
  if (std::filesystem::symlink_status(from / "settings.json", ec).type() == std::filesystem::file_type::regular) {
    failure.keep(remove_entry(from / "settings.json"));
  }
  failure.keep(flush_folder(from));
  if (!failure.ok()) return failure.take();

  CV_TRY_STATUS(drop_move_note(moved));
  return remove_emptied_folder(from);
}

Status settle_interrupted_move(const std::filesystem::path& root) {
  const std::filesystem::path record = root / kMovingToRecord;
  const std::filesystem::path marker = root / kMovedFromMarker;
  const std::filesystem::path incoming = root / kIncomingFolder;
  // The common case costs one listing of the vault's root.
  bool traces = false;
  const std::vector<std::filesystem::path> temporaries = note_temporaries(root, traces);
  if (!traces && temporaries.empty()) return ok_status();
  if (!same_path(load_config(), root)) return ok_status();

  FirstFailure failure;
  if (const std::optional<std::filesystem::path> to = read_move_note(record)) {
    Status undone = with_other_vault(*to, [&] { return undo_move_into(*to, root); });
    if (undone.ok()) undone = drop_move_note(record);
    failure.keep(std::move(undone));
  }
  if (const std::optional<std::filesystem::path> from = read_move_note(marker)) {
    const bool unconfirmed = note_names(*from / kMovingToRecord, root);
    if (!unconfirmed && !note_names(*from / kMovedToRecord, root)) {
      // A move that is over, but for its old folder when that was left empty.
      Status over = remove_emptied_folder(*from);
      if (over.ok()) over = drop_move_note(marker);
      failure.keep(std::move(over));
    } else if (has_library_dir(root)) {
      Status finished = with_other_vault(*from, [&]() -> Status {
        // The move stopped before it saw config.json on disk (its write may even have failed at the
        // last flush), so it is written again before the old copy goes.
        if (unconfirmed) CV_TRY_STATUS(set_vault_root(root));
        return take_old_vault_apart(*from);
      });
      if (finished.ok()) finished = drop_move_note(marker);
      failure.keep(std::move(finished));
    }
  }
  // The vault config.json names never keeps anything in an incoming folder of its own, and a note
  // whose write was cut short never took effect.
  std::vector<std::filesystem::path> leftovers = temporaries;
  leftovers.push_back(incoming);
  remove_all_of(leftovers, root, failure);
  return failure.take();
}

}  // namespace corvanel
