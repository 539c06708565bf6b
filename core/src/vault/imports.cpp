/*
 * Brings worlds into the vault's library from folders, archives and backups, and ties library
 * worlds to Realm slots. A new world takes one path: a fill step copies or unpacks it into a
 * staged folder, its record is written there, and only then does the folder get its final name. A
 * world already bound to a slot is instead replaced in place, after a backup, when the archive
 * carries the same seed. Changes to the record of a world already in the library are made under
 * the meta lock.
 */
#include "vault/imports.h"

#include <functional>
#include <system_error>
#include <utility>

#include "mcworld/mcworld.h"
#include "nbt/level_dat.h"
#include "platform/clock.h"
#include "platform/dir_listing.h"
#include "platform/folder_tree.h"
#include "removal/removal.h"
#include "util/file_io.h"
#include "util/file_steps.h"
#include "vault/backups.h"
#include "vault/fingerprint.h"
#include "vault/layout.h"
#include "vault/meta.h"
#include "vault/meta_lock.h"
#include "vault/verified_copy.h"
#include "vault/world_files.h"
#include "vault/world_swap.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// The whole record of a world that has just come into the vault from outside the game.
Meta import_record(const fs::path& world, std::string_view origin) {
  Meta meta;
  meta.origin = std::string(origin);
  // Only "restored" gives the source "backup"; any other origin, such as "imported", gives "file".
  meta.source = origin == "restored" ? "backup" : "file";
  if (const auto summary = read_world_summary(world)) meta.source_last_played = summary->last_played;
  meta.synced_at = static_cast<int64_t>(now_unix_seconds());
  meta.size_bytes = folder_size(world);
  return meta;
}

using FillStaged = std::function<Status(const fs::path&)>;

// A new library world: `fill` makes its copy in library/{id}/world.new, flushed, which gets its
// record and only then becomes `world`. Any failure removes library/{id} again, so no half-made
// world (and no world without its record) is ever listed. With `dedupe`, a copy that repeats a
// library world (find_duplicate) is removed again before it is ever listed, and that world is the
// outcome; a duplicate check that cannot be made keeps the new world.
Result<ImportOutcome> add_library_world(const Vault& vault, std::string_view stamp, std::string_view origin,
                                        const FillStaged& fill, bool dedupe) {
  CV_TRY_ASSIGN(const std::string id, claim_vault_id(vault.root, stamp));
  const fs::path folder = library_dir(vault.root) / id;
  const fs::path staged = staged_world_dir(folder);
  // Takes the error and hands it back once library/{id} is removed, so a failing step can clean up
  // and answer in one return.
  auto fail = [&](Error error) -> Error {
    remove_store_temporary(folder);
    return error;
  };
  // The staged copy is the store's own: a failure inside it is answered as the world's.
  if (auto filled = fill(staged); !filled.ok()) {
    return fail(without_path_in(staged, std::move(filled).error(), creating_step(folder / "world")));
  }
  if (dedupe) {
    // The new world's own id is passed along so that it can never be reported as its own
    // duplicate.
    auto duplicate = find_duplicate(vault, staged, id);
    if (duplicate.ok() && *duplicate) {
      remove_store_temporary(folder);
      return ImportOutcome{ImportOutcome::Kind::AlreadyThere, std::move(**duplicate)};
    }
  }
  // The record is worked out from the staged copy, since `world` does not exist until the placing
  // below.
  if (auto written = write_meta(vault.root, id, import_record(staged, origin)); !written.ok()) {
    return fail(std::move(written).error());
  }
  if (auto placed = place_staged_world(folder); !placed.ok()) return fail(std::move(placed).error());
  // From here the world is in the library, so a failed lookup is answered without removing it.
  CV_TRY_ASSIGN(LibraryWorld added, find_library_world(vault, id));
  return ImportOutcome{ImportOutcome::Kind::Added, std::move(added)};
}

// Drops the outcome's kind for callers that import without the duplicate check, where a success
// can only be Added.
Result<LibraryWorld> added_world(Result<ImportOutcome> outcome) {
  if (!outcome.ok()) return std::move(outcome).error();
  return std::move(outcome->world);
}

// The refusals of a folder import, before anything is copied.
Status check_importable_folder(const Vault& vault, const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder, ec)) {
    // Asks whether the vault lies in the folder: with the vault at /a/vault, picking /a is
    // refused, because the copy would take in the library it is being written to.
    if (path_is_within(vault.root, folder)) {
      return Error(display_path(folder) + " holds the vault itself — pick a world folder");
    }
    if (path_is_within(folder, vault.root)) {
      return Error(display_path(folder) + " is inside the vault — pick a world folder");
    }
  }
  // A missing folder skips both checks above and is refused here, as it has no level.dat either.
  if (!path_is_regular_file(folder / "level.dat")) return Error(display_path(folder) + " has no level.dat");
  return ok_status();
}

// The returned step holds its own copy of the path, so it does not depend on the caller's argument
// staying alive.
FillStaged copy_of(const fs::path& folder) {
  return [folder](const fs::path& staged) -> Status {
    CV_TRY_STATUS(copy_verified(folder, staged));
    return ok_status();
  };
}

FillStaged unpacked(const fs::path& archive) {
  return [archive](const fs::path& staged) -> Status {
    CV_TRY_STATUS(import_mcworld(archive, staged));
    return ok_status();
  };
}

}  // namespace

// Realm 5, slot 1 gives "5/1". The slash keeps pairs apart: 1 and 23 give "1/23", 12 and 3 give
// "12/3". Records store this text and it is compared whole, so another format would no longer
// match existing bindings.
std::string realm_slot_key(int64_t realm_id, int64_t slot) {
  return std::to_string(realm_id) + "/" + std::to_string(slot);
}

Result<LibraryWorld> import_folder(const Vault& vault, const fs::path& folder, std::string_view stamp) {
  CV_TRY_STATUS(check_importable_folder(vault, folder));
  return added_world(add_library_world(vault, stamp, "imported", copy_of(folder), false));
}

Result<LibraryWorld> import_archive(const Vault& vault, const fs::path& archive, std::string_view stamp) {
  return added_world(add_library_world(vault, stamp, "imported", unpacked(archive), false));
}

// Adds the backup as a new world beside the others, even when it repeats one, and overwrites none.
Result<LibraryWorld> restore_backup(const Vault& vault, const fs::path& backup, std::string_view stamp) {
  return added_world(add_library_world(vault, stamp, "restored", unpacked(backup), false));
}

// Replaces the whole record instead of editing it: whatever import_record does not set, such as
// the Realm slot, is lost.
Result<LibraryWorld> new_import_meta(const Vault& vault, std::string_view id, std::string_view origin) {
  CV_TRY_ASSIGN(const LibraryWorld world, find_library_world(vault, id));
  {
    auto guard = lock_meta();
    CV_TRY_STATUS(write_meta(vault.root, world.id, import_record(world.world, origin)));
  }
  return find_library_world(vault, id);
}

Result<std::optional<LibraryWorld>> find_duplicate(const Vault& vault, const fs::path& world,
                                                   std::string_view id) {
  const std::string fingerprint = world_fingerprint(world);
  // Without this, two worlds that both have no fingerprint would compare as equal.
  if (fingerprint.empty()) return std::optional<LibraryWorld>();
  const std::optional<std::string> name = read_world_name(world);
  const FileCounts counts = count_files_and_bytes(world);
  CV_TRY_ASSIGN(auto worlds, list_library_worlds(vault));
  if (!name) return std::optional<LibraryWorld>();
  for (LibraryWorld& candidate : worlds) {
    // Name and size come from the listing and are compared first, since a fingerprint reads every
    // file of the candidate. A world of the same name but one byte larger is passed over here.
    if (candidate.id == id || candidate.name != *name || candidate.size_bytes != counts.bytes) {
      continue;
    }
    if (world_fingerprint(candidate.world) == fingerprint) {
      return std::optional<LibraryWorld>(std::move(candidate));
    }
  }
  return std::optional<LibraryWorld>();
}

Result<std::optional<LibraryWorld>> find_by_realm_slot(const Vault& vault, int64_t realm_id,
                                                       int64_t slot) {
  const std::string key = realm_slot_key(realm_id, slot);
  CV_TRY_ASSIGN(auto worlds, list_library_worlds(vault));
  for (LibraryWorld& world : worlds) {
    if (world.realm_slot == key) return std::optional<LibraryWorld>(std::move(world));
  }
  return std::optional<LibraryWorld>();
}

// Keeps a slot with one world: if A holds "5/1" and B is to get it, A's record is cleared first
// and B's written last. A stop in between leaves the slot unbound, not bound twice.
Status bind_realm_slot(const Vault& vault, std::string_view id, int64_t realm_id, int64_t slot) {
  CV_TRY_STATUS(check_vault_id(id));
  const std::string key = realm_slot_key(realm_id, slot);
  CV_TRY_ASSIGN(const auto worlds, list_library_worlds(vault));
  auto guard = lock_meta();
  for (const LibraryWorld& world : worlds) {
    if (world.id == id || world.realm_slot != key) continue;
    Meta meta = read_meta(vault.root, world.id);
    if (meta.realm_slot != key) continue;  // changed since it was listed
    meta.realm_slot.reset();
    CV_TRY_STATUS(write_meta(vault.root, world.id, meta));
  }
  // Read under the lock and written back whole, so the other fields survive; a slot this world
  // held before is overwritten.
  Meta meta = read_meta(vault.root, id);
  meta.realm_slot = key;
  return write_meta(vault.root, id, meta);
}

Status set_world_source(const Vault& vault, std::string_view id, std::string_view source) {
  CV_TRY_STATUS(check_vault_id(id));
  auto guard = lock_meta();
  Meta meta = read_meta(vault.root, id);
  meta.source = std::string(source);
  return write_meta(vault.root, id, meta);
}

Result<UpdateOutcome> update_from_archive(const Vault& vault, std::string_view id,
                                          const fs::path& archive, std::string_view stamp) {
  CV_TRY_ASSIGN(LibraryWorld world, find_library_world(vault, id));
  auto untouched = [&](UpdateOutcome::Kind kind) { return UpdateOutcome{kind, world}; };

  // Both seeds are compared before anything is staged, so an archive of another world, or one
  // whose seed cannot be read, leaves the library world as it was.
  const std::optional<int64_t> seed = archive_seed(archive);
  if (!seed) return untouched(UpdateOutcome::Kind::DifferentWorld);
  const auto summary = read_world_summary(world.world);
  if (!summary || summary->random_seed != seed) return untouched(UpdateOutcome::Kind::DifferentWorld);

  const fs::path folder = world.world.parent_path();
  const fs::path staged = staged_world_dir(folder);
  (void)settle_swap_leftovers(vault, folder);
  // Once this succeeds, each early return before the swap has to call abandon_replacement.
  CV_TRY_STATUS(begin_replacement(folder));
  if (auto unpacked = import_mcworld(archive, staged); !unpacked.ok()) {
    abandon_replacement(folder);
    return without_path_in(staged, std::move(unpacked).error(), replacing_step(world.world));
  }
  const std::string fresh = world_fingerprint(staged);
  // A staged copy without a fingerprint never counts as unchanged, so the update goes on.
  if (!fresh.empty() && fresh == world_fingerprint(world.world)) {
    abandon_replacement(folder);
    return untouched(UpdateOutcome::Kind::Unchanged);
  }

  // The old content goes into a backup before it is replaced.
  if (auto backup = back_up_world(vault, world.id, world.world, stamp); !backup.ok()) {
    abandon_replacement(folder);
    return std::move(backup).error();
  }
  // A swap that fails leaves what it did, with its note, to the tidy-up.
  CV_TRY_ASSIGN(const fs::path replaced, swap_in_staged_world(folder));
  {
    // The record is edited only after the swap, so that the size is that of the new content; the
    // Realm slot and origin stay.
    auto guard = lock_meta();
    Meta meta = read_meta(vault.root, world.id);
    meta.synced_at = static_cast<int64_t>(now_unix_seconds());
    meta.size_bytes = folder_size(world.world);
    CV_TRY_STATUS(write_meta(vault.root, world.id, meta));
  }
  // Comes last: if writing the record fails, the replaced copy has not been discarded yet.
  CV_TRY_STATUS(discard_replaced_copy(replaced));
  CV_TRY_ASSIGN(LibraryWorld updated, find_library_world(vault, id));
  return UpdateOutcome{UpdateOutcome::Kind::Updated, std::move(updated)};
}

Result<ImportOutcome> import_world(const Vault& vault, const fs::path& archive, std::string_view stamp,
                                   std::optional<RealmSlotBinding> binding) {
  // Set only when a slot was given and no world holds it yet.
  bool give_binding = false;
  if (binding) {
    CV_TRY_ASSIGN(auto bound, find_by_realm_slot(vault, binding->realm_id, binding->slot));
    if (!bound) {
      give_binding = true;
    } else {
      CV_TRY_ASSIGN(UpdateOutcome update, update_from_archive(vault, bound->id, archive, stamp));
      if (update.kind == UpdateOutcome::Kind::Unchanged) {
        return ImportOutcome{ImportOutcome::Kind::AlreadyThere, std::move(update.world)};
      }
      if (update.kind == UpdateOutcome::Kind::Updated) {
        return ImportOutcome{ImportOutcome::Kind::Updated, std::move(update.world)};
      }
      // Another world for this slot: imported beside it, and the binding stays where it is.
    }
  }

  // A copy that repeats a library world is never put in the library, so a crash never shows two.
  CV_TRY_ASSIGN(ImportOutcome kept, add_library_world(vault, stamp, "imported", unpacked(archive), true));
  // `kept` may be a world that was already there, in which case that one receives the slot.
  if (!give_binding) return kept;
  CV_TRY_STATUS(bind_realm_slot(vault, kept.world.id, binding->realm_id, binding->slot));
  // Looked up again so that the answer shows the slot just written.
  CV_TRY_ASSIGN(kept.world, find_library_world(vault, kept.world.id));
  return kept;
}

Result<ImportOutcome> import_folder_world(const Vault& vault, const fs::path& folder, std::string_view stamp) {
  CV_TRY_STATUS(check_importable_folder(vault, folder));
  return add_library_world(vault, stamp, "imported", copy_of(folder), true);
}

}  // namespace corvanel
