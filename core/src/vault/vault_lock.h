// The vault-wide lock: every command that changes a vault holds it for its whole run, so two
// changing commands, in one process or in two, never interleave. It is an flock on
// {root}/.corvanel-lock, opened anew by each holder, so it orders threads of one process as well as
// processes; the kernel drops it when its holder ends, even a killed one. Reads never wait for it.
#pragma once

#include <filesystem>
#include <optional>

#include "util/error.h"
#include "util/store_names.h"
#include "vault/vault.h"

namespace corvanel {

// The file in a vault's root whose flock is the vault lock: {root}/.corvanel-lock. It is not part
// of the vault's content: a folder holding only it is empty, and a move leaves it behind.
inline constexpr const char* kVaultLockFile = kVaultLockName.name.data();
std::filesystem::path vault_lock_path(const std::filesystem::path& vault_root);

// A held vault lock; released when destroyed. Move-only.
class VaultLock {
 public:
  VaultLock(VaultLock&& other) noexcept;
  VaultLock& operator=(VaultLock&& other) noexcept;
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;
  ~VaultLock();

  // The folder the lock was taken in, as the system resolved the root at that moment (no link in
  // it): a command that must stay with the folder it locked works there, never again through a
  // link the player may point elsewhere meanwhile. The root as given when that could not be told.
  const std::filesystem::path& folder() const { return folder_; }

  // Lets go of the lock now and closes its file, so that the file can be removed: some file
  // systems (FUSE, NFS, SMB) keep a removed file that is still open under a hidden name, and its
  // folder then cannot go.
  void release();

 private:
  friend Result<VaultLock> lock_vault(const Vault& vault);
  friend Result<std::optional<VaultLock>> try_lock_vault_checked(const Vault& vault);
  VaultLock(int fd, std::filesystem::path root);
  int fd_ = -1;
  std::filesystem::path root_;
  std::filesystem::path folder_;
};

// Takes the vault's lock, waiting while another holder has it. The vault's root must exist; fails
// with "locking the vault {root}: {system error}" when the lock file cannot be opened or locked.
Result<VaultLock> lock_vault(const Vault& vault);

// Takes the vault's lock when it is free; never waits. None when it is held by another holder or
// cannot be taken at all (a read-only or missing vault: the caller then acts as if it were held).
std::optional<VaultLock> try_lock_vault(const Vault& vault);

// The same, telling the two apart: none while another holder has the lock; fails with "locking
// the vault {root}" over the system's error when it cannot be taken at all (a read-only folder).
Result<std::optional<VaultLock>> try_lock_vault_checked(const Vault& vault);

// A vault opened by a command that changes it, with its lock held while the object lives.
struct LockedVault {
  Vault vault;
  VaultLock lock;
};

// True while a VaultLock of this vault's root (as given) taken on the calling thread is alive: a
// changing command that lists the library makes the listing's write-backs itself.
bool vault_lock_held_here(const Vault& vault);

}  // namespace corvanel
