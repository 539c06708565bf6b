// Worlds that come into the vault from outside the game: a world folder or an archive the player
// picks, a Realm slot's downloaded archive, and a backup restored as a new library world; how an
// import that repeats a library world is found, and which library world is the copy of which Realm
// slot (`realm_slot`, "{realm id}/{slot}", held by at most one world).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "vault/library.h"
#include "vault/vault.h"

namespace corvanel {

struct ImportOutcome {
  enum class Kind {
    AlreadyThere = 0,  // the archive's world is already in the vault: `world` holds it
    Updated = 1,       // the world bound to the slot now holds the archive's content
    Added = 2,         // a new library world
  };
  Kind kind = Kind::Added;
  LibraryWorld world;
};

struct UpdateOutcome {
  enum class Kind {
    Unchanged = 0,       // the archive holds exactly the world's content; nothing was touched
    Updated = 1,         // the world's copy was replaced after a backup of the old one
    DifferentWorld = 2,  // the archive holds another world (another or no seed); nothing touched
  };
  Kind kind = Kind::Unchanged;
  LibraryWorld world;
};

struct RealmSlotBinding {
  int64_t realm_id = 0;
  int64_t slot = 0;
};

// "{realm id}/{slot}".
std::string realm_slot_key(int64_t realm_id, int64_t slot);

// Copies a world folder into the library as a new, imported world. Refuses, before copying
// anything, a folder that holds the vault ("{} holds the vault itself — pick a world folder"),
// lies inside it ("{} is inside the vault — pick a world folder") or has no level.dat file
// ("{} has no level.dat"). No duplicate test is made.
Result<LibraryWorld> import_folder(const Vault& vault, const std::filesystem::path& folder,
                                   std::string_view stamp);

// Copies a world folder into the library as import_folder does, but a copy that repeats a library
// world (find_duplicate) is removed again before it is ever listed: AlreadyThere with that world,
// else Added. A duplicate check that cannot be made keeps the new world.
Result<ImportOutcome> import_folder_world(const Vault& vault, const std::filesystem::path& folder,
                                          std::string_view stamp);

// Unpacks a .mcworld archive into the library as a new, imported world.
Result<LibraryWorld> import_archive(const Vault& vault, const std::filesystem::path& archive,
                                    std::string_view stamp);

// Imports an archive, recognising a world already in the vault; with a Realm slot, updates the
// world bound to it in place when the archive holds the same world (same seed), else binds the
// slot to the result when no world held it.
Result<ImportOutcome> import_world(const Vault& vault, const std::filesystem::path& archive,
                                   std::string_view stamp, std::optional<RealmSlotBinding> binding);

// Replaces the library world's copy by the archive's content when the archive holds the same world
// (same RandomSeed) with other content; the old content goes into a backup first.
Result<UpdateOutcome> update_from_archive(const Vault& vault, std::string_view id,
                                          const std::filesystem::path& archive, std::string_view stamp);

// Unpacks a backup archive into the library as a new world with origin "restored"; the archive is
// only read.
Result<LibraryWorld> restore_backup(const Vault& vault, const std::filesystem::path& backup,
                                    std::string_view stamp);

// The first library world other than `id` with the same name, the same bytes and the same
// fingerprint as `world`; none for a world without a name or a fingerprint.
Result<std::optional<LibraryWorld>> find_duplicate(const Vault& vault, const std::filesystem::path& world,
                                                   std::string_view id);

// The library world bound to the slot.
Result<std::optional<LibraryWorld>> find_by_realm_slot(const Vault& vault, int64_t realm_id,
                                                       int64_t slot);

// Binds the slot to `id` and removes the binding from every other world.
Status bind_realm_slot(const Vault& vault, std::string_view id, int64_t realm_id, int64_t slot);

// Sets the record's `source`.
Status set_world_source(const Vault& vault, std::string_view id, std::string_view source);

// Replaces the world's record by a new one for an import ("imported", source "file") or a restore
// ("restored", source "backup"): no game folders, no fingerprint, no binding.
Result<LibraryWorld> new_import_meta(const Vault& vault, std::string_view id, std::string_view origin);

}  // namespace corvanel
