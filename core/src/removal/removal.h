// The one way the store and the commands remove a file or a tree: a few verbs, each named for why
// its removal is allowed. A removal is proved against a copy that stays (remove_when_proved, whose
// proofs vault/removal_gate.h makes), the running command's own after it verified the copy
// (discard_verified), one of the store's own temporaries or notes (util/store_names.h), or asked
// for by the player (remove_asked). The build lets no other code of the store, the archives or
// the commands call a removal of the system's (cmake/check_removals.cmake).
//
// The rules live here, so no caller can forget them: a verb acts on the entry a path names and
// never follows a link there (a link is removed as a link, never what it names); what it takes
// apart it takes from folder descriptors, depth first, and never on another file system than the
// folder the entry lies in: a folder mounted inside stays with the folders that lead to it, and
// the removal fails. A tree that goes is first renamed whole into a trash folder of this run beside
// it (platform/run_folder.h), and that rename is flushed, so a removal cut short is never seen half
// done; whatever trash an ended run left is taken away without a second proof.
//
// Safe to call from any thread. Each removal is logged for the tests (removal/test_overrides.h)
// before it is made.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "platform/run_folder.h"
#include "util/error.h"

namespace corvanel {

// Removes `tree` when `proof`, run once the gate has checked `content` (which is `tree` or lies in
// it), says the copy that stays holds the same: `content` must be a real folder or file, not a
// link, holding no mount point; `kept` names that copy in the log. True when it went, false when it
// stays as it was. Fails with "removing {tree}" when the removal failed after the proof: the tree
// is then either still whole where it was or in trash a later tidy-up takes.
Result<bool> remove_when_proved(const std::filesystem::path& tree, const std::filesystem::path& content,
                                const std::function<bool()>& proof, const std::filesystem::path& kept);

// A command's own removal of a tree (or file) whose copy it has just verified, recorded and flushed,
// its verification being the proof: renamed into trash, flushed, then taken apart. Fails with
// "removing {tree}" over the system's error; missing is no error.
Status discard_verified(const std::filesystem::path& tree);

// discard_verified for the run folder `run` this run holds (a put-away's world set aside): its lock
// goes along into trash and is let go only once all else in it has gone, right before its lock
// file, so no open file of the store's keeps a folder from going. Fails as discard_verified.
Status discard_verified_run_folder(RunFolder& run);

// discard_verified for a part of a tree that the player may have put elsewhere and left a link to
// in its place (a vault's library, backups or exports): the link is no copy the command made, so it
// stays with what it names, and the removal fails with "removing {tree}" over "{tree} is a link, so
// what it names was left as it is".
Status discard_verified_unless_link(const std::filesystem::path& tree);

// Removes one of the store's own temporaries, which nothing lists or records: a file being written,
// a copy being staged, a folder a run made and never recorded, a run folder of an ended run, a
// Realm transfer's archive once its transfer is over. Nothing is flushed, and failures are ignored:
// what cannot go now, or comes back after a crash, goes at a later tidy-up or stays harmless.
void remove_store_temporary(const std::filesystem::path& path);

// Removes the run folder `run` (this run's, or one claimed from an ended run) with all it holds,
// its lock let go right before its lock file goes, and flushes the folder that held it. Fails with
// "removing {path}" over the first failure, or the flush's error; `run` may then hold its lock no
// more.
Status remove_run_folder(RunFolder& run);

// Removes the temporaries of ended runs (util/store_names.h: ".tmp", ".partial") that are regular
// files in `folder`. Failures are ignored.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

// Removes `file`, one of the store's notes (a vault move's notes, a replacement's note), and, unless
// told that a note coming back after a crash does no harm, flushes its folder; missing is no error.
// Fails with "removing {file}", or the flush's "could not write {} to disk".
enum class NoteFlush { Folder, None };
Status remove_store_note(const std::filesystem::path& file, NoteFlush flush = NoteFlush::Folder);

// Removes what the player asked to go: a backup file deleted, one beyond the number of backups the
// player keeps, the folder its last backup leaves. Fails with "removing {path}" over the system's
// error; missing is no error.
Status remove_asked(const std::filesystem::path& path);

// Removes `folder` when, besides the trash of ended runs, the abandoned temporaries and the
// store's own files named in `store_files` (removed with it), it holds nothing, and flushes the
// folder that holds it. True when nothing is at `folder` afterwards; false when it holds something
// else or cannot go.
bool remove_emptied_folder(const std::filesystem::path& folder, std::initializer_list<std::string_view> store_files = {});

// remove_emptied_folder, with the failure: "removing {folder}" over the system's error, or the flush's.
Status remove_emptied_folder_checked(const std::filesystem::path& folder,
                                     std::initializer_list<std::string_view> store_files = {});

// Removes `link`, a link the player left in place of a folder of the store's that has just gone (a
// vault's folder moved to another disk by hand), once it names nothing: a link pointed elsewhere
// meanwhile is the player's, and so is anything else at that path, and they stay. Fails with
// "removing {link}" over the system's error.
Status remove_link_to_removed_folder(const std::filesystem::path& link);

// Removes `folder`, named as a run folder that no run can claim (platform/run_folder.h), when it
// is empty, as a run stopped between its mkdir and its lock file leaves it: an empty folder is all
// that goes, so nothing is lost whoever made it. Failures are ignored.
void remove_empty_run_folder(const std::filesystem::path& folder);

// Removes the trash folders in `folder` whose run has ended (and empty ones of that name). Failures
// are ignored.
void tidy_trash(const std::filesystem::path& folder);

}  // namespace corvanel
