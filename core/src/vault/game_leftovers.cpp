#include "vault/game_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "game/installations.h"
#include "game/running_game.h"
#include "game/staging_names.h"
#include "nbt/level_dat.h"
#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "platform/run_folder.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/file_io.h"
#include "vault/library.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/removal_gate.h"
#include "vault/world_swap.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& folder) {
  auto listing = list_dir(folder);
  return listing.ok() ? std::move(listing->names) : std::vector<std::string>{};
}

bool is_link(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_regular_entry(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Asked anew right before each change to the game's folders: the player may start the game while
// the tidy-up runs, and it may then open any world it lists, a leftover of ours among them.
bool game_is_closed() { return ensure_game_closed().ok(); }

// The id of the first library world, in listing order, whose record names the game folder.
std::optional<std::string> recorded_owner_of(const Vault& vault, const std::string& game_folder) {
  auto library = list_library_worlds(vault);
  if (!library.ok()) return std::nullopt;
  for (const LibraryWorld& world : *library) {
    if (world.origin_folder == game_folder) return world.id;
  }
  return std::nullopt;
}

// A game world a killed put-away set aside, at `aside`: gone when this vault's library world whose
// record names its folder holds the same now (by fingerprint; file by file when its level.dat went
// first, as a put-away takes it), and its record then names the folder no more. The proof only
// reads: nothing is ever written into the copy it proves, so no stop of it can leave a half world
// the game lists. Otherwise, since the player may have played it since (it then differs from the
// record), it goes back under its own name while it is a world the game lists and the name is
// free; else it stays where it is. A link where the world should be is no world: it goes as a
// link, never followed. True when nothing is left at `aside`.
bool settle_set_aside(const Vault& vault, const fs::path& worlds, const fs::path& aside,
                      const std::string& game_folder) {
  if (!game_is_closed()) return false;
  if (!entry_is_folder(aside)) {
    if (is_link(aside)) remove_store_temporary(aside);
    return !entry_exists(aside);
  }
  // A tidy-up of an earlier release that was cut short while it put level.dat back for its proof
  // left that file's temporary, which the game never writes; the run folder is claimed, so no run
  // of ours still writes it.
  for (const std::string& name : names_in(aside)) {
    if (name.starts_with(".level.dat.") && temp_file_writer(name)) remove_store_temporary(aside / name);
  }
  const bool listed = is_regular_entry(aside / "level.dat");
  if (const std::optional<std::string> owner = recorded_owner_of(vault, game_folder)) {
    const KeptCopy kept = kept_library_world(vault, *owner);
    auto gone = listed ? remove_if_kept(aside, aside, kept) : remove_part_if_kept(aside, kept);
    if (!gone.ok()) return false;  // either still whole at `aside`, or in trash a later tidy-up takes
    if (*gone) {
      auto guard = lock_meta();
      Meta meta = read_meta(vault.root, *owner);
      if (meta.origin_folder == game_folder) {
        meta.origin_folder.reset();
        (void)write_meta(vault.root, *owner, meta);
      }
      return true;
    }
  }
  if (!listed || !game_is_closed()) return false;
  if (!rename_no_replace(aside, worlds / game_folder).ok()) return false;
  (void)flush_folder(worlds);
  return true;
}

// A removal run folder claimed from its ended run: each world in it settled, then the folder
// itself removed once nothing but its lock is left.
void settle_removal_folder(const Vault& vault, const fs::path& worlds, RunFolder& run) {
  if (!game_is_closed()) return;
  tidy_trash(run.path());
  bool emptied = true;
  for (const std::string& name : names_in(run.path())) {
    if (name == kRunLockFile) continue;
    // Trash that tidy_trash left is still in use or could not be taken apart; a later tidy-up takes it.
    const bool settled =
        run_folder_kind(name) != RunFolderKind::Trash && settle_set_aside(vault, worlds, run.path() / name, name);
    emptied = emptied && settled;
  }
  if (emptied) (void)remove_run_folder(run);
}

// The earlier release set a world aside at the top of the worlds folder, where the game lists it
// while it holds its level.dat: it first goes one level down into a run folder of this run's, and
// is then settled there as any world set aside.
void adopt_earlier_set_aside(const Vault& vault, const fs::path& worlds, const fs::path& aside,
                             const std::string& game_folder) {
  auto run = RunFolder::create(worlds / run_folder_name(RunFolderKind::Removal));
  if (!run.ok()) return;
  if (!game_is_closed() || !rename_no_replace(aside, run->path() / game_folder).ok()) {
    (void)remove_run_folder(*run);
    return;
  }
  (void)flush_folder(worlds);
  settle_removal_folder(vault, worlds, *run);
}

// The earlier release staged play's copy under its own name, inside the worlds folder, where the
// game lists it, so the player may have played it, or beside it: it goes only while a library world
// holds every file of it (a copy cut short, never played, holds nothing of its own; a folder of the
// player's that only bears such a name holds files of its own). Otherwise one inside the worlds
// folder comes back under the folder name play meant for it (or stays, when that is taken or it is
// no world the game lists), and one beside it stays. Only the library worlds whose level.dat has
// the same bytes are compared, when the copy has one, since the game rewrites level.dat whenever
// it plays a world.
void settle_earlier_play_copy(const Vault& vault, const fs::path& folder, const fs::path& copy,
                              const std::string& game_folder, bool is_worlds_folder) {
  auto library = list_library_worlds(vault);
  if (!library.ok()) return;
  const bool has_level_dat = path_is_regular_file(copy / "level.dat");
  std::optional<std::string> ours;
  if (has_level_dat) {
    auto read = read_whole_file(copy / "level.dat", kMaxLevelDatBytes);
    if (!read.ok()) return;
    ours = std::move(read).value();
  }
  for (const LibraryWorld& world : *library) {
    if (ours) {
      auto theirs = read_whole_file(world.world / "level.dat", kMaxLevelDatBytes);
      if (!theirs.ok() || *theirs != *ours) continue;
    }
    // The game is asked once the proof, which reads the whole copy, is made: it may have been
    // started meanwhile and opened the copy it lists.
    auto gone = remove_part_if_kept(copy, kept_library_world(vault, world.id), game_is_closed);
    if (!gone.ok() || *gone) return;  // a failed removal leaves it whole, or in trash a later tidy-up takes
  }
  if (is_worlds_folder && has_level_dat && game_is_closed() && rename_no_replace(copy, folder / game_folder).ok()) {
    (void)flush_folder(folder);
  }
}

// The store's folders in `folder` whose run has ended; set-aside worlds only in a worlds folder.
void tidy_store_folders_in(const Vault& vault, const fs::path& folder, bool is_worlds_folder) {
  tidy_trash(folder);
  for (const std::string& name : names_in(folder)) {
    const fs::path entry = folder / name;
    if (const std::optional<RunFolderKind> kind = run_folder_kind(name)) {
      if (*kind == RunFolderKind::Trash || (*kind == RunFolderKind::Removal && !is_worlds_folder)) continue;
      std::optional<RunFolder> run = RunFolder::claim_abandoned(entry);
      if (!run) {
        remove_empty_run_folder(entry);
        continue;
      }
      if (*kind == RunFolderKind::Removal) {
        settle_removal_folder(vault, folder, *run);
      } else if (game_is_closed()) {
        (void)remove_run_folder(*run);
      }
      continue;
    }
    // The earlier release's folders hold no lock: their run is told by its process id alone.
    const std::optional<StagingName> old = parse_staging_name(name);
    if (!old || process_is_running(old->pid) || !entry_is_folder(entry)) continue;
    if (old->kind == StagingKind::Play) {
      settle_earlier_play_copy(vault, folder, entry, old->folder, is_worlds_folder);
    } else if (is_worlds_folder) {
      adopt_earlier_set_aside(vault, folder, entry, old->folder);
    }
  }
}

}  // namespace

void tidy_game_folders(const Vault& vault) {
  auto roots = find_world_roots();
  if (!roots.ok()) return;
  for (const WorldRoot& root : *roots) {
    if (!entry_is_folder(root.worlds_dir)) continue;
    // The game may have a world it lists open, a leftover of ours among them: nothing of its
    // folders changes while it runs, and what is left waits until it has closed.
    if (!game_is_closed()) return;
    tidy_store_folders_in(vault, root.worlds_dir, true);
    // Play stages its copy beside the worlds folder where it can.
    if (!game_is_closed()) return;
    tidy_store_folders_in(vault, root.worlds_dir.parent_path(), false);
  }
}

}  // namespace corvanel
