// The folders of a vault and the small naming rules its operations share:
//   {root}/library/{id}/world       a vault world (level.dat at its root)
//   {root}/library/{id}/meta.json   its record (vault/meta.h)
//   {root}/library/{id}/world.new   a second copy while a world is being replaced
//   {root}/backups/{key}/{stamp}.mcworld, {stamp}-deleted.mcworld, name.txt, seed.txt
//   {root}/exports                  archives written for the player and Realm transfers
//   {root}/settings.json            the vault's Settings
// Stamps are the caller's ("%Y%m%d-%H%M%S" local time); the store only places them in names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

std::filesystem::path library_dir(const std::filesystem::path& vault_root);
std::filesystem::path backups_dir(const std::filesystem::path& vault_root);
std::filesystem::path exports_dir(const std::filesystem::path& vault_root);

// Claims the first free vault id for `stamp`: "w{stamp}", then "w{stamp}-2", "w{stamp}-3", ...,
// by creating {root}/library/{id} with mkdir, which fails for a name already taken by anything, so
// two claims never get one id. Creates library/ when missing; the claimed folder is on disk when
// this returns. Fails with "creating {}" over the system's error when a folder cannot be made for
// another reason or its entry cannot be flushed.
Result<std::string> claim_vault_id(const std::filesystem::path& vault_root, std::string_view stamp);

// True when the entry's file name has the extension "mcworld", exactly and case-sensitively. Only
// the name is tested, not the kind of entry.
bool is_mcworld_file(const std::filesystem::path& entry);

// True for the stem of a backup kept when its world was deleted: the stem ends with "-deleted".
// Retention counts and removes only the other (regular) backups.
bool is_deleted_backup_stem(std::string_view stem);

// The tidy-up after a backup file in `folder` was removed: unless `folder` is the backups folder
// `backups` itself (compared component by component), removes `folder` with what is left in it
// (name.txt, seed.txt) when a listing shows no entry named *.mcworld. A folder that cannot be
// listed, or whose listing fails part-way, is kept. Failures are ignored; returns true when the
// folder was removed.
bool remove_backup_folder_if_no_archives(const std::filesystem::path& backups,
                                         const std::filesystem::path& folder);

}  // namespace corvanel
