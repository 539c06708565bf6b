#include "vault/moving.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "game/running_game.h"
#include "mcworld/mcworld.h"
#include "nbt/level_dat.h"
#include "platform/clock.h"
#include "platform/dir_listing.h"
#include "platform/file_system_id.h"
#include "platform/folder_tree.h"
#include "platform/run_folder.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "util/text.h"
#include "vault/backups.h"
#include "vault/layout.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/plain_tree.h"
#include "vault/verified_copy.h"
#include "vault/world_files.h"
#include "vault/world_swap.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

std::optional<int64_t> read_last_played(const fs::path& world) {
  const auto summary = read_world_summary(world);
  return summary ? summary->last_played : std::nullopt;
}

const LibraryWorld* first_with_origin(const std::vector<LibraryWorld>& worlds,
                                      std::string_view folder_name) {
  for (const LibraryWorld& w : worlds) {
    if (w.origin_folder && *w.origin_folder == folder_name) return &w;
  }
  return nullptr;
}

// The record after a save, read and written under the lock so nothing written beside it is lost.
Status record_save(const Vault& vault, const std::string& id, std::string_view folder_name,
                   std::optional<int64_t> last_played, uint64_t bytes) {
  auto guard = lock_meta();
  Meta meta = read_meta(vault.root, id);
  meta.origin_folder = std::string(folder_name);
  add_past_folder(meta, folder_name);
  if (meta.origin.empty()) meta.origin = "local";
  meta.source = "minecraft";
  meta.source_last_played = last_played;
  meta.synced_at = static_cast<int64_t>(now_unix_seconds());
  meta.size_bytes = bytes;
  return write_meta(vault.root, id, meta);
}

// Where a copy into the game is made before it is renamed in: beside the worlds folder, where the
// game does not look, when that lies on the same mount (a rename cannot cross one, and a worlds
// folder bind-mounted from the same disk reports the same device) and may be written; else (a
// worlds folder that is a mount by itself, or a link into a folder that is not ours) inside it.
fs::path staging_folder(const fs::path& game_worlds_dir) {
  std::error_code ec;
  const fs::path real = fs::canonical(game_worlds_dir, ec);
  if (ec || !real.has_parent_path() || real.parent_path() == real) return game_worlds_dir;
  if (is_mount_point(real) || ::access(real.parent_path().c_str(), W_OK | X_OK) != 0) {
    return game_worlds_dir;
  }
  return real.parent_path();
}

// Names `folder` as the world's place in the game, before the game lists it, so a play stopped at
// any later step leaves no game copy its vault world does not name. Answers the record as it was,
// for put_back_record; a failed write is put back at once.
Result<Meta> record_play(const Vault& vault, const std::string& id, const std::string& folder) {
  auto guard = lock_meta();
  Meta meta = read_meta(vault.root, id);
  const Meta before = meta;
  add_past_folder(meta, folder);
  meta.origin_folder = folder;
  meta.source = "minecraft";
  if (Status written = write_meta(vault.root, id, meta); !written.ok()) {
    // The rename onto meta.json may have taken effect before its flush failed.
    if (read_meta(vault.root, id) == meta) (void)write_meta(vault.root, id, before);
    return std::move(written).error();
  }
  return before;
}

// What record_play changed, as it was, once the copy is not in the game after all. Failing, the
// record names a folder the game does not list, as after a play stopped before its rename.
void put_back_record(const Vault& vault, const std::string& id, const Meta& before) {
  auto guard = lock_meta();
  Meta meta = read_meta(vault.root, id);
  meta.origin_folder = before.origin_folder;
  meta.source = before.source;
  meta.past_folders = before.past_folders;
  (void)write_meta(vault.root, id, meta);
}

// Fails, with nothing written, while the game runs, when the folder holds no level.dat file, or
// when it holds a name no archive can carry.
Status check_savable(const fs::path& game_world) {
  CV_TRY_STATUS(ensure_game_closed());
  if (!path_is_regular_file(game_world / "level.dat")) {
    return Error(display_path(game_world) + " is not a world folder");
  }
  // Every save makes a backup; a world whose names no archive can hold is refused before any copy.
  return check_archivable_names(game_world);
}

// The save once check_savable passed, over the library as listed; keeps `library` current.
Result<LibraryWorld> save_listed(const Vault& vault, const fs::path& game_world, std::string_view folder_name,
                                 std::string_view stamp, std::vector<LibraryWorld>& library) {
  const std::optional<int64_t> last_played = read_last_played(game_world);
  const LibraryWorld* existing = first_with_origin(library, folder_name);
  std::string id;
  if (existing) {
    id = existing->id;
  } else {
    CV_TRY_ASSIGN(id, claim_vault_id(vault.root, stamp));
  }
  CV_TRY_STATUS(check_vault_id(id));
  const fs::path folder = library_dir(vault.root) / id;
  CV_TRY_STATUS(create_folders_durably(folder));
  const fs::path staged = staged_world_dir(folder);

  uint64_t bytes = 0;
  if (!existing) {
    // The copy is made and backed up as world.new and becomes `world` only once its record is
    // written, so neither a crash nor a failure ever shows a half-made world in the library. A
    // failure takes back everything this save made, its first backup too: the game still holds the
    // world, and a repeat makes one library world of it, not a second.
    const fs::path backups = backups_dir(vault.root) / id;
    const bool had_backups = entry_exists(backups);
    auto undo = [&](Error error) -> Error {
      remove_store_temporary(folder);
      if (!had_backups) remove_store_temporary(backups);
      return without_path_in(staged, std::move(error), creating_step(folder / "world"));
    };
    auto copied = copy_verified(game_world, staged);
    if (!copied.ok()) return undo(std::move(copied).error());
    bytes = copied->bytes;
    if (auto backup = back_up_world(vault, id, staged, stamp); !backup.ok()) return undo(std::move(backup).error());
    if (auto recorded = record_save(vault, id, folder_name, last_played, bytes); !recorded.ok()) {
      return undo(std::move(recorded).error());
    }
    if (auto placed = place_staged_world(folder); !placed.ok()) return undo(std::move(placed).error());
  } else {
    // The copy about to be replaced goes into a backup first (unless the newest one holds it).
    CV_TRY_STATUS(back_up_world(vault, id, existing->world, stamp));
    (void)settle_swap_leftovers(vault, folder);
    CV_TRY_STATUS(begin_replacement(folder));
    auto copied = copy_verified(game_world, staged);
    if (!copied.ok()) {
      abandon_replacement(folder);
      return without_path_in(staged, std::move(copied).error(), replacing_step(existing->world));
    }
    bytes = copied->bytes;
    // A swap that fails leaves what it did, with its note, to the tidy-up.
    CV_TRY_ASSIGN(const fs::path replaced, swap_in_staged_world(folder));
    CV_TRY_STATUS(record_save(vault, id, folder_name, last_played, bytes));
    CV_TRY_STATUS(discard_replaced_copy(replaced));
  }
  CV_TRY_ASSIGN(LibraryWorld saved, find_library_world(vault, id));
  place_in_listing(library, saved);
  return saved;
}

}  // namespace

Result<SaveState> save_state(const Vault& vault, std::string_view folder_name,
                             std::optional<int64_t> live_last_played) {
  CV_TRY_ASSIGN(const auto worlds, list_library_worlds(vault));
  return save_state(worlds, folder_name, live_last_played);
}

SaveState save_state(const std::vector<LibraryWorld>& library, std::string_view folder_name,
                     std::optional<int64_t> live_last_played) {
  const LibraryWorld* world = first_with_origin(library, folder_name);
  if (!world) return SaveState::NotInVault;
  if (!live_last_played) return SaveState::UpToDate;
  if (!world->source_last_played) return SaveState::Changed;
  return *live_last_played > *world->source_last_played ? SaveState::Changed : SaveState::UpToDate;
}

Result<LibraryWorld> save_world_into_vault(const Vault& vault, const fs::path& game_world,
                                           std::string_view folder_name, std::string_view stamp) {
  CV_TRY_STATUS(check_savable(game_world));
  CV_TRY_ASSIGN(auto library, list_library_worlds(vault));
  return save_listed(vault, game_world, folder_name, stamp, library);
}

Result<LibraryWorld> save_world_into_vault(const Vault& vault, const fs::path& game_world,
                                           std::string_view folder_name, std::string_view stamp,
                                           std::vector<LibraryWorld>& library) {
  CV_TRY_STATUS(check_savable(game_world));
  return save_listed(vault, game_world, folder_name, stamp, library);
}

Result<LibraryWorld> put_away_world(const Vault& vault, const fs::path& game_world,
                                    std::string_view folder_name, std::string_view stamp) {
  // The copy skips links and special files, so the folder goes only when it holds none; a game
  // folder that is itself a link is never taken apart through it.
  CV_TRY_STATUS(refuse_links_mounts_and_special_files(game_world, StartingFolder::MustBePlain));
  CV_TRY_ASSIGN(LibraryWorld saved, save_world_into_vault(vault, game_world, folder_name, stamp));

  // The save is on disk now (its files, folders and record). One rename takes the world out of the
  // game whole, into a run folder of this run's own inside the worlds folder (so on its file
  // system), one level down under its own name: the game lists only folders that hold a level.dat
  // themselves, so it never lists the world set aside, and however long the folder's name, the
  // aside's is no longer.
  const fs::path worlds = game_world.parent_path();
  const std::string step = removing_source_step(game_world);
  // The run folder is the store's own: the answer gives the file system's error alone.
  auto failed = [&](const Error& error) { return system_error_of(error).context(step); };
  auto made = RunFolder::create(worlds / run_folder_name(RunFolderKind::Removal));
  if (!made.ok()) return failed(made.error());
  RunFolder aside = std::move(*made);
  const fs::path set_aside = aside.path() / game_world.filename();
  // The game may have started during the copy and opened this very world: asked again right
  // before the world leaves its list. It then stays where it is, saved, its record naming it.
  if (Status closed = ensure_game_closed(); !closed.ok()) {
    (void)remove_run_folder(aside);
    return std::move(closed).error();
  }
  if (::rename(game_world.c_str(), set_aside.c_str()) != 0) {
    const int err = errno;
    (void)remove_run_folder(aside);
    return file_step_errno(step, err);
  }
  // Nothing is taken apart until the world is known to be out of the game's list for good; until
  // then a failure puts it back under its own name, still the game's.
  auto put_back = [&](const Error& error) -> Error {
    if (::rename(set_aside.c_str(), game_world.c_str()) == 0 && flush_folder(worlds).ok()) {
      (void)remove_run_folder(aside);
    }
    return failed(error);
  };
  for (const fs::path& changed : {worlds, aside.path()}) {
    if (Status flushed = flush_folder(changed); !flushed.ok()) return put_back(flushed.error());
  }
  // level.dat goes first: a world whose removal cannot even begin goes back whole.
  mark_source_removal(set_aside);
  if (!path_is_regular_file(set_aside / "level.dat")) {
    // The run folder's lock keeps every other run's tidy-up away, but a program that knows no
    // such lock may have put the world back: then it is the game's again, and stays recorded so.
    if (!entry_exists(set_aside)) (void)remove_run_folder(aside);
    return Error("another program moved it meanwhile, so it was not put away").context(step);
  }
  if (Status gone = discard_verified(set_aside / "level.dat"); !gone.ok()) {
    // Once its level.dat is gone the world is no game world any more: it is never put back half,
    // and the tidy-up takes what is left against its recorded copy.
    if (path_is_regular_file(set_aside / "level.dat")) return put_back(gone.error());
    return failed(gone.error());
  }
  if (Status gone = discard_verified_run_folder(aside); !gone.ok()) return failed(gone.error());

  {
    auto guard = lock_meta();
    Meta meta = read_meta(vault.root, saved.id);
    meta.origin_folder.reset();
    CV_TRY_STATUS(write_meta(vault.root, saved.id, meta));
  }
  return find_library_world(vault, saved.id);
}

Result<fs::path> play_world(const Vault& vault, std::string_view id, const fs::path& game_worlds_dir,
                            std::string_view stamp) {
  CV_TRY_STATUS(ensure_game_closed());
  CV_TRY_ASSIGN(const LibraryWorld world, find_library_world(vault, id));
  CV_TRY_STATUS(create_folders_durably(game_worlds_dir));

  const std::string name = "CN" + std::string(stamp);
  const fs::path destination = game_worlds_dir / name;
  if (entry_exists(destination)) return Error(display_path(destination) + " already exists");

  // Made beside the worlds folder where it can be, where the game does not look, in a run folder
  // of this run's own, one level down: even inside the worlds folder the game does not list the
  // copy until it is verified, on disk and renamed in whole. The run folder is the store's own: a
  // failure that names it is answered as the destination's.
  const std::string step = creating_step(destination);
  const fs::path staging = staging_folder(game_worlds_dir);
  const fs::path run_path = staging / run_folder_name(RunFolderKind::Play);
  auto made = RunFolder::create(run_path);
  if (!made.ok()) return without_path_in(run_path, std::move(made).error(), step);
  RunFolder run = std::move(*made);
  const fs::path staged = run.path() / name;
  auto copied = copy_verified(world.world, staged);
  if (!copied.ok()) {
    (void)remove_run_folder(run);
    return without_path_in(run_path, std::move(copied).error(), step);
  }
  // The record names the folder before the game lists it, so a play stopped after its rename in
  // leaves a game copy its vault world names: never one a later save takes for a new world.
  auto recorded = record_play(vault, world.id, name);
  if (!recorded.ok()) {
    (void)remove_run_folder(run);
    return std::move(recorded).error();
  }
  const Meta before = std::move(*recorded);
  if (auto placed = rename_no_replace(staged, destination); !placed.ok()) {
    put_back_record(vault, world.id, before);
    (void)remove_run_folder(run);
    if (placed.error().os_error() == EEXIST || placed.error().os_error() == ENOTEMPTY) {
      return Error(display_path(destination) + " already exists");
    }
    return std::move(placed).error().context(step);
  }
  // The game's list holds the world for good before the command answers; a world that may not
  // stay is taken out again, and only once it is out does the record stop naming it.
  Status flushed = flush_folder(game_worlds_dir);
  if (flushed.ok()) flushed = remove_run_folder(run);
  if (!flushed.ok()) {
    // Whole into trash one level down, so a removal cut short never leaves a half world listed.
    (void)discard_verified(destination);
    if (!entry_exists(destination)) put_back_record(vault, world.id, before);
    return without_path_in(run_path, std::move(flushed).error(), step);
  }
  return destination;
}

}  // namespace corvanel
