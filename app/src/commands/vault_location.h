// The body of set_vault_location, which points the application at another vault folder, and the
// move of a vault from one folder to another.
//
// A move takes the vault's own entries only (library, backups, exports, settings.json); other files
// in the old folder stay where they are. They are copied into the hidden folder .corvanel-incoming
// inside the target, verified and flushed there, renamed into the target (library last, so a target
// never holds a library/ before the rest is in place), and the target is recorded in config.json;
// only then is the old copy removed. Whatever fails, config.json names a complete vault, and a move
// killed at any step is finished or undone by the next command (commands/interrupted_move.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/interrupted_move.h"
#include "commands/progress.h"
#include "util/error.h"

namespace corvanel {

// True when the two paths have the same root and the same names, each compared exactly; repeated
// separators, "." components and a trailing separator make no difference. ".." is a name, links
// are not resolved, and a relative path never equals an absolute one.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// `path` without its trailing "." components and separators ("V/./" is "V"), which make no
// difference to the folder it names, so the folder itself can be taken apart; ".." stays.
std::filesystem::path vault_folder_path(const std::filesystem::path& path);

// True when nothing is at `path`, or it is a folder with no entry besides a leftover
// .corvanel-incoming and a vault lock file. A file, or a folder that cannot be listed, is not empty.
bool is_empty_target(const std::filesystem::path& path);

struct MoveOutcome {
  uint64_t files = 0;  // the files copied
  // Set when the vault is in its new place and recorded, but its old copy could not be removed
  // completely: "removing {from}" over the system's error (a read-only disk among them), or, joined
  // by "; ", the words naming each part left elsewhere: the folder a part's link led to, by its own
  // path, and a part on another file system mounted in its place, in the removal's words
  // (commands/interrupted_move.h's after_naming_old_copy says what becomes of it). An old folder
  // that stays only as the player's (a disk mounted there, the player's own files) is not named.
  std::optional<Error> removal_failure;
};

// Moves the vault at `from` to `to` and records `to` in config.json; sends one "progress" event
// per copied file (done: files copied, total: files counted, current: empty). Errors, with the
// old vault still in use and complete: "{} does not look like a vault", "the vault is already
// there", "{} is inside the vault, so the vault cannot be moved there", "{} is not empty" (also as
// "{} is not empty: {} holds a copy an earlier move left, which this vault does not hold whole",
// for a leftover incoming folder that may hold the only whole copy of a world),
// "{} lies inside {}, so the vault cannot be moved there" (a vault in the target's incoming
// folder), "creating {}" for a folder that cannot be created, "copying {}" over a copy failure, a
// walk error, "could not write {} to disk" for a failed flush, "move verification failed: ...",
// "moving {from} to {to}" over the system's error for a failure in one of the move's own files
// (its notes, its incoming folder), or config.json's write failure (after which the next command
// settles the move by what config.json names). A target inside the vault is refused however it
// is reached: also through a second mount of the vault's disk, by the folders' identity. A vault
// on a read-only disk is copied, verified and put in force all the same, its old copy untouched
// and named; with no note possible there, a move killed before config.json names the target leaves
// the old vault in force and at worst its copy in the target, which set_vault_location_work takes
// back when that target is picked again. The move works in the folder the lock of `from` was taken
// in, never again through a link at `from`.
Result<MoveOutcome> move_vault(const std::filesystem::path& from, const std::filesystem::path& to, AppHandle& app);

// The body of set_vault_location: with the current vault held and recovered
// (commands/vault_recovery.h; a failure of a killed move's settling is the answer), does nothing
// when `path` is where the vault lives, adopts a vault already at `path`, refuses a folder with
// other files in it, moves the current vault there, or (when there is no vault yet) just records
// the new place. A target that holds only what a killed move of the current vault left there,
// with no note of it in the current vault (a read-only disk), is taken back first
// (commands/interrupted_move.h's settle_move_left_in), so picking it again finishes the move. An
// old copy of an earlier move that the settling could not take apart holds none
// of these up; the answer is then its own text followed by ", but the old copy in {} could not be
// removed completely: {}" (after a failure, "; the old copy in ..."), and
// commands/interrupted_move.h's after_naming_old_copy says what becomes of the copy.
Result<std::string> set_vault_location_work(AppHandle& app, std::string_view path);

}  // namespace corvanel
