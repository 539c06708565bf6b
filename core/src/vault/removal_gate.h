// The proofs of the removal gate: whether, at this moment, a copy that stays holds what a tree
// holds. What the tidy-up of leftovers, the finishing of a killed removal and the settling of a
// killed vault move take away goes only through these. Between a kill and its recovery the player
// may have changed anything by hand, so a tree goes only when the copy that stays is whole, is
// found where a listing looks and holds the same content; one that differs, or whose counterpart
// cannot be read, stays, and the caller puts it back or keeps it. How a tree goes once proved (its
// rules on links, mounts and trash) is removal/removal.h's.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "util/error.h"
#include "vault/vault.h"

namespace corvanel {

// The copy that must outlive a removal.
struct KeptCopy {
  enum class Kind {
    LibraryWorld,  // library/{id}/world of `vault`, as its listing finds it
    Backup,        // backups/{id}/{file} of `vault`, as its backup listing finds it
    AnyBackup,     // any backup of backups/{id} of `vault` its listing finds, the one its record names first
    SameFile,      // the regular file at `path`
  };
  Kind kind;
  Vault vault;
  std::string id;
  std::string file;
  std::filesystem::path path;
};

KeptCopy kept_library_world(const Vault& vault, std::string id);
KeptCopy kept_backup(const Vault& vault, std::string id, std::string file);
KeptCopy kept_in_any_backup(const Vault& vault, std::string id);
KeptCopy kept_file(std::filesystem::path path);

// True when, now, `kept` is whole, listed and holds what `content` holds. A world folder compares
// by its fingerprint (vault/fingerprint.h) with a library world's or with what a backup archive
// holds; a regular file compares byte for byte with a backup or a file. False whenever either side
// cannot be read, and for a world folder without its level.dat.
bool holds_same_content(const std::filesystem::path& content, const KeptCopy& kept);

// Removes `tree`, which is `content` or holds it, when holds_same_content(content, kept); true when
// it went, false when it stays as it was. Fails with "removing {tree}" when the removal failed after
// the proof: the tree is then either still whole where it was or in trash a later tidy-up takes.
Result<bool> remove_if_kept(const std::filesystem::path& tree, const std::filesystem::path& content,
                            const KeptCopy& kept);

// True when, now, the library world `kept` names holds every regular file under `part` with the same
// bytes at the same place, and `part` holds nothing else but folders: a copy of that world cut
// short, with nothing of its own. False whenever either side cannot be read.
bool holds_all_of(const std::filesystem::path& part, const KeptCopy& kept);

// Removes `tree` when holds_all_of(tree, kept) and, asked once that is proved, `still` (when given)
// says it may go: for a removal that something may forbid while the proof reads, such as the game
// starting. Otherwise as remove_if_kept.
Result<bool> remove_part_if_kept(const std::filesystem::path& tree, const KeptCopy& kept,
                                 const std::function<bool()>& still = {});


}  // namespace corvanel
