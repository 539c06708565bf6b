// What a vault move leaves on disk so that a killed one can be finished or undone, and the
// settling of what it left.
//
// A move from `from` to `to` writes, in this order: {from}/.corvanel-moving-to naming `to`, before
// anything is copied; {to}/.corvanel-moved-from naming `from`, once the copy in the target's
// incoming folder is verified and on disk, before its first piece is renamed into place. config.json
// names `to` once every piece is in place: that is the move's point of no return. Then the record
// becomes {from}/.corvanel-moved-to, the old copy is taken apart (its library first renamed aside, so
// the old folder stops looking like a vault at once), the record goes, and the target's marker goes
// last. Whatever the point at which the move stopped, these tell which vault config.json relies on
// and what the other side holds, so nothing of either vault is lost.
#pragma once

#include <filesystem>
#include <optional>

#include "util/error.h"

namespace corvanel {

// The folder inside a move's target that holds the copy until it is verified.
inline constexpr const char* kIncomingFolder = ".corvanel-incoming";
// In the old vault while it is copied: where it is going.
inline constexpr const char* kMovingToRecord = ".corvanel-moving-to";
// In the old vault once config.json names the new one: its copy is being taken apart.
inline constexpr const char* kMovedToRecord = ".corvanel-moved-to";
// In the target from before its first piece is placed: which vault the pieces are a copy of.
inline constexpr const char* kMovedFromMarker = ".corvanel-moved-from";
// The old vault's library, renamed aside before it is removed.
inline constexpr const char* kRemovedLibrary = ".corvanel-removing-library";

// Writes `file` naming `vault` (the path's bytes as given), flushed with its folder. Fails with
// "writing {file}" over the system's error.
Status write_move_note(const std::filesystem::path& file, const std::filesystem::path& vault);

// The vault `file` names; none when it is missing or cannot be read.
std::optional<std::filesystem::path> read_move_note(const std::filesystem::path& file);

// Removes `file` (missing is no error) and flushes its folder. Fails with "removing {file}" or the
// flush's "could not write {folder} to disk".
Status drop_move_note(const std::filesystem::path& file);

// Removes from `to` what a move from `from` put there, with `to`'s lock held by the caller: its
// incoming folder, the temporaries of a marker whose write was cut short, and the placed pieces
// (library first) when `to`'s marker names `from`; then the marker. The folder `to` and its lock file stay. Never removes a folder that `from` lies in.
// Fails with "removing {}" over the first failure, or a flush's error; the marker stays then.
Status undo_move_into(const std::filesystem::path& to, const std::filesystem::path& from);

// Takes apart the old copy at `from` of a vault that config.json now names elsewhere, with
// `from`'s lock held by the caller: the record becomes .corvanel-moved-to, library is renamed aside, then it, backups,
// exports and settings.json are removed (other entries stay), then the record; an old folder with
// nothing else left goes with its lock file. A failed removal does not stop the others; the first
// failure is answered ("removing {}" over the system's error, or a flush's error) and the record
// stays, so the next settling goes on with it.
Status take_old_vault_apart(const std::filesystem::path& from);

// Puts right what a killed move left around the vault at `root`, with its lock held by the caller.
// Only the vault config.json names settles (a vault opened elsewhere is left as it is):
//   - `root` holds .corvanel-moving-to: the move never reached config.json, so what it put in the
//     target goes (undo_move_into), then the record;
//   - `root` holds .corvanel-moved-from, and the old folder's record still names `root`: the move
//     is recorded, so the old copy is taken apart (take_old_vault_apart), after config.json is
//     written again when the move stopped before it saw that write through; then the marker goes;
//   - a leftover incoming folder in `root` goes, and so do the temporaries of notes whose write was
//     cut short.
// When `root` holds none of these, this costs one listing of it.
// The other vault's lock is only tried: while another command holds it, nothing is done there and
// this fails with "{} is in use by another command". Otherwise the first failure of a step above.
Status settle_interrupted_move(const std::filesystem::path& root);

}  // namespace corvanel
