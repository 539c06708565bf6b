// The hidden folders a run of the program works in beside what it changes: a copy staged for
// play, a game world set aside while it is put away, a tree on its way out. Each is made with a
// lock file inside that its run holds (an flock) for as long as it lives. The kernel lets go of the
// lock when the run ends, however it ends, so the tidy-up tells a folder whose run is gone from one
// still in use without asking after process ids, which another process namespace does not see and
// a restarted machine hands to other programs.
//
// The names are of a fixed length: ".corvanel-{kind}.{pid}-{n}". Whatever a run folder holds lies
// one level down, so the game, which lists the folders of its worlds folder that hold a level.dat,
// never lists it. A folder of such a name the store did not make (the player's copy of a world, a
// leftover of another tool) holds no lock file of the store's, or a level.dat at its top, and is
// never claimed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/owned_fd.h"
#include "util/error.h"
#include "util/store_names.h"

namespace corvanel {

enum class RunFolderKind {
  Play,     // ".corvanel-play.": a library world being copied into the game
  Removal,  // ".corvanel-removing.": a game world set aside while it is put away
  Trash,    // ".corvanel-trash.": a tree whose removal is decided, being taken apart
};

// The lock file inside every run folder.
inline constexpr const char* kRunLockFile = kRunLockName.name.data();

// A name for a new run folder of `kind` that no other run, in this process or another, uses.
std::string run_folder_name(RunFolderKind kind);

// The kind of a name run_folder_name made; none for any other name.
std::optional<RunFolderKind> run_folder_kind(std::string_view name);

// A run folder whose lock this process holds; moving it keeps the lock, destroying it lets go.
class RunFolder {
 public:
  // Makes `path` (its parent exists) with its lock file, and takes the lock. Fails with
  // "creating {path}" over the system's error.
  static Result<RunFolder> create(const std::filesystem::path& path);

  // Takes over the run folder at `path` when no run holds it any more, so no one else settles it
  // meanwhile; none while a run holds it, or when `path` is no real folder or its lock cannot be
  // taken. Only a folder that holds the store's lock file (a regular file, not a link) is a run's:
  // one without is never written into, and one with a level.dat at its top is a world, whatever
  // its name. (A run stopped before it made its lock file left its folder empty:
  // removal/removal.h's remove_empty_run_folder takes that.)
  static std::optional<RunFolder> claim_abandoned(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }

  // Lets go of the lock now, right before the lock file is removed: a file system that keeps a
  // removed file's name while it is open (FUSE's ".fuse_hidden…", NFS's ".nfs…") would otherwise
  // keep the folder from being removed. A tidy-up may claim the folder from then on.
  void let_go() { (void)lock_.close(); }

  // Renames the folder to `to` (no entry of that name may exist), the lock going along. Fails
  // with the rename's "creating {to}"; the folder stays where it was then.
  Status rename_to(const std::filesystem::path& to);

 private:
  RunFolder(std::filesystem::path path, int lock_fd) : path_(std::move(path)), lock_(lock_fd) {}
  std::filesystem::path path_;
  OwnedFd lock_;  // held by flock for as long as this lives
};

}  // namespace corvanel
