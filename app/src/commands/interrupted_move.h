// What a vault move leaves on disk so that a killed one can be finished or undone, and the
// settling of what it left.
//
// A move from `from` to `to` writes, in this order: {from}/.corvanel-moving-to naming `to`, before
// anything is copied; {to}/.corvanel-moved-from naming `from`, once the copy in the target's
// incoming folder is verified and on disk, before its first piece is renamed into place. config.json
// names `to` once every piece is in place: that is the move's point of no return. Then the record
// becomes {from}/.corvanel-moved-to, the old copy is taken apart (its library first, so the old
// folder stops looking like a vault at once), the record goes, and the target's marker goes last.
// Whatever the point at which the move stopped, these tell which vault config.json relies on and
// what the other side holds, so nothing of either vault is lost.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/store_names.h"
#include "vault/vault_lock.h"

namespace corvanel {

// The folder inside a move's target that holds the copy until it is verified.
inline constexpr const char* kIncomingFolder = kIncomingName.name.data();
// In the old vault while it is copied: where it is going.
inline constexpr const char* kMovingToRecord = kMovingToName.name.data();
// In the old vault once config.json names the new one: its copy is being taken apart.
inline constexpr const char* kMovedToRecord = kMovedToName.name.data();
// In the target from before its first piece is placed: which vault the pieces are a copy of.
inline constexpr const char* kMovedFromMarker = kMovedFromName.name.data();
// The old vault's library renamed aside, as a move of an earlier version did before removing it.
inline constexpr const char* kRemovedLibrary = kRemovedLibraryName.name.data();

// Writes `file` naming `vault` (the path's bytes as given), flushed with its folder. Fails with
// "writing {file}" over the system's error.
Status write_move_note(const std::filesystem::path& file, const std::filesystem::path& vault);

// The step of the move from `from` to `to` as its answers name it: "moving {from} to {to}".
std::string moving_vault_step(const std::filesystem::path& from, const std::filesystem::path& to);

// How the move from `from` to `to` answers a failure in one of its own files or folders (a note,
// the incoming folder, the target's lock file), whose names mean nothing to a player: its step
// over the system's error.
Error move_step_failure(const Error& error, const std::filesystem::path& from, const std::filesystem::path& to);

// The vault `file` names; none when it is missing or cannot be read.
std::optional<std::filesystem::path> read_move_note(const std::filesystem::path& file);

// Removes `file` (missing is no error) and flushes its folder. Fails with "removing {file}" or the
// flush's "could not write {folder} to disk".
Status drop_move_note(const std::filesystem::path& file);

// Removes from `to` what the move from `from` that the caller runs put there, with `to`'s lock held
// by the caller: its incoming folder, the temporaries of a marker whose write was cut short, and
// the placed pieces when `to`'s marker names `from`; then the marker. Its own verification is the
// proof that `from` holds all of it. The folder `to` and its lock file stay. Never removes a
// folder that `from` lies in. Fails with "removing {}" over the first failure, or a flush's error;
// the marker stays then.
Status undo_move_into(const std::filesystem::path& to, const std::filesystem::path& from);

// Takes apart the old copy at `from` (the folder `lock` was taken in, resolved) of the vault that
// config.json named `named` and that the move the caller runs has copied, verified and recorded in
// config.json, with that lock held: the record becomes .corvanel-moved-to, library goes (so the
// old folder stops looking like a vault at once), then backups, exports and settings.json (other
// entries stay), then the record and a marker of an earlier move into `from`. Once nothing of the
// vault is left in it, its lock file goes (the lock let go first), then the folder when that
// leaves it empty and it is no mount point, and a link at `named` that named it; a folder that
// stays holds only the player's own and needs no word. A failed removal does not stop the others;
// the first failure is answered ("removing {}" over the system's error, or a flush's error) and
// the record stays, so the next settling goes on with it. A part behind a link loses the link, and
// another file system mounted in a part's place is left as it is; no note stays: the result holds
// the words naming each (the folder the link named, by its own path; the mount in the removal's
// words), for the answer.
Result<std::vector<Error>> take_old_vault_apart(const std::filesystem::path& from, const std::filesystem::path& named,
                                                VaultLock& lock);

// What a killed move of the vault at `root` (the vault in force, its lock held by the caller) left
// in `to` when `root` holds no note of it, as a move from a read-only disk leaves none: only while
// `to` holds nothing but what such a move leaves there (its marker naming `root`, or none yet; its
// incoming folder, the pieces it placed, its lock file, its temporaries and trash) is it the store's own
// copy, and it is then undone as a killed move's is (each piece `root` holds the same of goes,
// through the gate), so a move there starts afresh. Anything else leaves `to` as it is. Fails with
// the undo's first failure, as the move's step, or when another command holds `to`.
Status settle_move_left_in(const std::filesystem::path& to, const std::filesystem::path& root);

// The old copy of a move that is over, which a settling could not take apart. While another
// command holds it, it stays with its notes, unnamed, until a later settling can.
struct OldCopyLeft {
  std::filesystem::path folder;
  Error why;  // "removing {folder}" over the system's error, or that another command holds it
  bool held_by_another = false;
};

// Once an answer has named `left`, the old copy the vault at `root` was moved from: one that no
// later try could take apart either (a read-only disk, a link, a mount, a folder of the system's)
// is let be: the vault's marker goes, so the copy stays as it is and no later answer names it
// again. One that a passing fault kept (a failed write, a full disk) stays noted, and a later
// settling takes it apart. Failures are ignored: the copy is then named once more.
void after_naming_old_copy(const std::filesystem::path& root, const OldCopyLeft& left);

struct SettledMove {
  std::optional<OldCopyLeft> old_copy_left;
};

// Puts right what a killed move left around the vault at `root`, with its lock held by the caller,
// before anything creates the vault's folders. Only the vault config.json names settles (a vault
// opened elsewhere is left as it is). Between the kill and now the player may have changed either
// folder, so every piece removed here is proven again, world by world, against the vault at `root`
// (commands/move_pieces.h), and what the other folder holds that `root` lacks stays there: that
// folder's notes go, and it stays a vault of its own.
//   - `root` holds .corvanel-moving-to: the move never reached config.json, so what it put in the
//     target goes (of a copy never verified, only the pieces whose source `root` holds whole), then
//     the record;
//   - `root` holds .corvanel-incoming: once the move's marker says its copy was verified, the pieces
//     `root` lacks are placed and those it holds the same of go; a copy never verified is the
//     move's own staging and goes, but for the pieces whose source `root` does not hold whole
//     (commands/move_pieces.h's settle_staging);
//   - `root` holds .corvanel-moved-from, and the old folder's record still names `root`: the move
//     is recorded, so the old copy is taken apart, after config.json is written again when the move
//     stopped before it saw that write through; then the marker goes;
//   - a note that names `root` itself goes, and so do the temporaries of notes whose write was cut
//     short.
// When `root` holds none of these, this costs one listing of it.
// The other folder's lock is only tried. An old copy that cannot be taken apart now (another
// command holds it: "{} is in use by another command, or cannot be changed"; or it cannot be
// locked or a removal failed: "removing {}" over the system's error) does not fail this: it is
// answered in `old_copy_left`. Otherwise fails with the first failure of a step above; one of a
// note or lock file of the store's is answered as the move's step (move_step_failure).
Result<SettledMove> settle_interrupted_move(const std::filesystem::path& root);

}  // namespace corvanel
