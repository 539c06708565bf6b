// Dated backups of vault worlds: .mcworld archives under backups/{key}, made before a new copy
// replaces the old one, on demand, and as a kept copy when a world leaves the library; how many
// stay (retention), how they are listed and deleted. Their grouping by world for the overview is
// vault/backup_groups.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "vault/library.h"
#include "vault/vault.h"

namespace corvanel {

// One backup archive as listed.
struct BackupFile {
  std::filesystem::path path;
  std::string name;  // the file stem (invalid bytes as U+FFFD): a stamp, or a stamp and "-deleted"
  uint64_t size_bytes = 0;
};

// The fingerprint of what an archive holds, made as world_fingerprint makes it from a folder:
// each file entry's name and then its content feed the hash, in the archive's order, which is the
// walk order the export wrote. Reading every entry through also checks each one's CRC-32. Empty
// when the archive or an entry cannot be read.
std::string archive_fingerprint(const std::filesystem::path& archive);

// Backup order, the one order of every backup list, of the Backups tab and of retention: true
// when `a` comes before `b`, descending by name bytes, so newest stamp first and a stamp with
// "-deleted" before the stamp alone.
bool comes_first_in_backup_order(const BackupFile& a, const BackupFile& b);

// Sorts in backup order, stable.
void sort_backups(std::vector<BackupFile>& backups);

// Makes a backup of the world folder as backups/{id}/{stamp}.mcworld unless the record shows that
// an existing backup, still present and whole (of the recorded `snapshot_size`, and opening as an
// archive), holds exactly this content; records it with its size and prunes the regular backups
// beyond the retention: the new file stays, and of the others the first in backup order (by the
// stamps in their names, newest first) stay with it. Gives the new file, or none when no backup
// was needed.
Result<std::optional<std::filesystem::path>> back_up_world(const Vault& vault, std::string_view id,
                                                           const std::filesystem::path& world,
                                                           std::string_view stamp);

// Writes backups/{id}/{backup_name}.mcworld from the world folder, then name.txt and seed.txt
// beside it, and gives the archive's path. A failure to write those two fails only a kept
// ("-deleted") copy, which is then taken back; any other backup passes over it. It never replaces
// a file: when the name is taken, the stamp in it moves on to the next free second (the "-deleted"
// label stays).
Result<std::filesystem::path> write_snapshot(const std::filesystem::path& root, std::string_view id,
                                             const std::filesystem::path& world,
                                             std::string_view backup_name);

// A new archive must read back whole and, when the world's fingerprint is known, hold exactly the
// world's files; otherwise it is removed, since a backup that cannot restore the world must not be
// listed as one: "{archive} does not hold the same files as {world}".
Status check_archive(const std::filesystem::path& archive, const std::string& fingerprint,
                     const std::filesystem::path& world);

// The .mcworld entries of backups/{key}, newest first; empty when it cannot be listed.
std::vector<BackupFile> list_backups(const Vault& vault, std::string_view key);

// The backups of a library world: those under its id and under each recorded game folder name.
std::vector<BackupFile> world_backups(const Vault& vault, const LibraryWorld& world);

// Every folder of backups/ that holds at least one backup, by its name on disk, each listed once,
// for callers that need both the per-world backups and the grouped listing of the whole vault.
using BackupFolders = std::map<std::string, std::vector<BackupFile>>;
BackupFolders list_backup_folders(const Vault& vault);

// world_backups over folders already listed.
std::vector<BackupFile> world_backups(const BackupFolders& folders, const LibraryWorld& world);

// Keeps a last copy as backups/{id}/{stamp}-deleted.mcworld, then removes the world from the
// library. Gives the kept copy's path. A world folder that is a link or holds a link or special
// file is refused first (vault/plain_tree.h), with nothing changed; a failure that leaves the world
// whole in the library takes the kept copy back.
Result<std::filesystem::path> delete_vault_world(const Vault& vault, std::string_view id,
                                                 std::string_view stamp);

// Deletes one backup archive given by the page's path, which must resolve to a regular .mcworld
// file inside the vault's backups folder; removes its folder once no archive is left in it.
Status delete_backup_file(const Vault& vault, const std::filesystem::path& backup);

}  // namespace corvanel
