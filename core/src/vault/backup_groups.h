// The vault's backups grouped by world for the overview (`list_vault`): the backups folders of one
// world join under the library world they belong to, else by the identity their name.txt and
// seed.txt give. The listing writes: a group's missing name.txt and seed.txt are recorded from its
// newest archive, so the next listing need not open it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/backups.h"
#include "vault/library.h"
#include "vault/vault.h"

namespace corvanel {

// The backups of one world for the overview.
struct BackupSet {
  std::string key;   // the library world's id, or the backups folder's name
  std::string name;  // the name shown
  std::vector<BackupFile> backups;  // newest first
};

// (seed, name) telling which backups folders hold the same world.
using BackupIdentity = std::pair<int64_t, std::string>;

// {folder}/name.txt as UTF-8 text, trimmed; none when missing, unreadable, not text or empty.
std::optional<std::string> read_name_txt(const std::filesystem::path& folder);

// Which world the backups in these folders belong to: the seed from the first readable seed.txt
// (or the newest archive, recorded into the first folder's seed.txt) and the name from the first
// name.txt (or the newest archive).
std::optional<BackupIdentity> backup_group_info(const std::vector<std::filesystem::path>& folders,
                                                const std::vector<BackupFile>& backups);

// Every backups folder of the vault grouped by world, the set with the newest backup first.
std::vector<BackupSet> list_vault(const Vault& vault, const std::vector<LibraryWorld>& library);
std::vector<BackupSet> list_vault(const Vault& vault, const std::vector<LibraryWorld>& library,
                                  BackupFolders folders);

}  // namespace corvanel
