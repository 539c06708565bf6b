#include "commands/move_pieces.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "commands/first_failure.h"
#include "commands/test_overrides.h"
#include "commands/vault_location.h"
#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "platform/run_folder.h"
#include "removal/removal.h"
#include "util/durability.h"
#include "util/file_steps.h"
#include "vault/layout.h"
#include "vault/library.h"
#include "vault/removal_gate.h"
#include "vault/world_swap.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

std::mutex& failing_removal_mutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& failing_removal() {
  static std::optional<fs::path> path;
  return path;
}

// The failure a test asked for in place of removing `path`.
std::optional<Error> refused_removal(const fs::path& path) {
  std::lock_guard lock(failing_removal_mutex());
  if (!failing_removal() || !same_path(*failing_removal(), path)) return std::nullopt;
  return file_step_error(removing_step(path), std::make_error_code(std::errc::permission_denied));
}

struct Piece {
  fs::path path;     // what goes or is placed
  fs::path content;  // what is compared with the proof
  fs::path place;    // where it lies in a vault, relative to the vault's folder
  KeptCopy kept;
  bool library_world = false;
};

// The names of the entries of `folder` that may be pieces: not the trash or staging of a run, nor
// a temporary of a write (those are tidied by their own rules).
std::vector<std::string> candidate_names(const fs::path& folder) {
  std::vector<std::string> names;
  auto listing = list_dir(folder);
  if (!listing.ok()) return names;
  for (std::string& name : listing->names) {
    if (run_folder_kind(name) || temp_file_writer(name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

bool is_regular_entry(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

std::vector<Piece> pieces_of(const fs::path& folder, const Vault& proof) {
  std::vector<Piece> pieces;
  const fs::path library = library_dir(folder);
  for (const std::string& id : candidate_names(library)) {
    const fs::path path = library / id;
    if (!entry_is_folder(path)) continue;
    pieces.push_back({path, path / "world", fs::path("library") / id, kept_library_world(proof, id), true});
  }
  const fs::path backups = backups_dir(folder);
  for (const std::string& key : candidate_names(backups)) {
    if (!entry_is_folder(backups / key)) continue;
    for (const std::string& file : candidate_names(backups / key)) {
      const fs::path path = backups / key / file;
      if (!is_regular_entry(path)) continue;
      const fs::path place = fs::path("backups") / key / file;
      pieces.push_back({path, path, place,
                        is_mcworld_file(path) ? kept_backup(proof, key, file) : kept_file(proof.root / place)});
    }
  }
  const fs::path exports = exports_dir(folder);
  for (const std::string& file : candidate_names(exports)) {
    const fs::path path = exports / file;
    if (is_regular_entry(path)) pieces.push_back({path, path, fs::path("exports") / file, kept_file(proof.root / "exports" / file)});
  }
  const fs::path settings = folder / "settings.json";
  if (is_regular_entry(settings)) pieces.push_back({settings, settings, "settings.json", kept_file(proof.root / "settings.json")});
  return pieces;
}

// Removes `piece` when the proof holds the same; true when it went.
bool remove_if_proved(const Piece& piece, FirstFailure& failure) {
  if (std::optional<Error> refused = refused_removal(piece.path)) {
    failure.keep(std::move(*refused));
    return false;
  }
  Result<bool> removed = remove_if_kept(piece.path, piece.content, piece.kept);
  if (!removed.ok()) {
    failure.keep(std::move(removed).error());
    return false;
  }
  return *removed;
}

// Renames `piece` to its place under `vault`, with the folders that lead there made first.
Status place(const Piece& piece, const fs::path& vault) {
  const fs::path destination = vault / piece.place;
  const std::string step = "moving " + display_path(piece.path) + " into " + display_path(destination.parent_path());
  CV_TRY_STATUS(create_folders_durably(destination.parent_path()));
  CV_TRY_STATUS(rename_no_replace(piece.path, destination).context(step));
  CV_TRY_STATUS(flush_folder(destination.parent_path()));
  return flush_folder(piece.path.parent_path());
}

// True when `vault` holds whole what `piece` is a copy of: a library world listed with its level.dat,
// or the same file there as a regular file.
bool source_is_whole(const Piece& piece, const Vault& vault) {
  if (piece.library_world) return find_library_world(vault, piece.path.filename().string()).ok();
  return is_regular_entry(vault.root / piece.place);
}

// The folders of a vault's layout under `folder` that its pieces left empty, library first, so the
// folder stops looking like a vault before the rest goes.
void remove_emptied_layout(const fs::path& folder) {
  (void)remove_emptied_folder(library_dir(folder));
  for (const std::string& key : candidate_names(backups_dir(folder))) {
    (void)remove_emptied_folder(backups_dir(folder) / key);
  }
  (void)remove_emptied_folder(backups_dir(folder));
  (void)remove_emptied_folder(exports_dir(folder));
}

}  // namespace

ScopedFailingRemoval::ScopedFailingRemoval(fs::path path) {
  std::lock_guard lock(failing_removal_mutex());
  failing_removal() = std::move(path);
}

ScopedFailingRemoval::~ScopedFailingRemoval() {
  std::lock_guard lock(failing_removal_mutex());
  failing_removal().reset();
}

Status discard_moved(const fs::path& tree) {
  if (std::optional<Error> refused = refused_removal(tree)) return std::move(*refused);
  return discard_verified_unless_link(tree);
}

Status settle_pieces(const fs::path& folder, const Vault& proof, const std::optional<fs::path>& place_in) {
  FirstFailure failure;
  std::vector<const Piece*> to_place;
  const std::vector<Piece> pieces = pieces_of(folder, proof);
  for (const Piece& piece : pieces) {
    if (remove_if_proved(piece, failure)) continue;
    if (place_in && !same_path(*place_in, folder) && !entry_exists(*place_in / piece.place)) to_place.push_back(&piece);
  }
  for (const bool library_world : {false, true}) {
    for (const Piece* piece : to_place) {
      if (piece->library_world == library_world) failure.keep(place(*piece, *place_in));
    }
  }

  remove_emptied_layout(folder);
  return failure.take();
}

Status settle_staging(const fs::path& staging, const Vault& in_force) {
  FirstFailure failure;
  for (const Piece& piece : pieces_of(staging, in_force)) {
    // Where the vault's own copy is not whole, the staged one may be all that is left of it.
    if (!source_is_whole(piece, in_force)) continue;
    FirstFailure gate;
    const bool proved = remove_if_proved(piece, gate);
    if (Status failed = gate.take(); !failed.ok()) {
      failure.keep(std::move(failed));
    } else if (!proved) {
      remove_store_temporary(piece.path);
    }
  }
  remove_emptied_layout(staging);
  (void)remove_emptied_folder(staging);
  return failure.take();
}

}  // namespace corvanel
