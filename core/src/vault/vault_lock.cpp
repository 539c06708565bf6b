#include "vault/vault_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvanel {
namespace {

int open_lock_file(const std::filesystem::path& root) {
  const std::string path = vault_lock_path(root);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  // flock needs no write access: a vault on a disk that turned read-only is still locked by the
  // file it has, and its commands fail at their own first write.
  if (fd >= 0 || (errno != EROFS && errno != EACCES)) return fd;
  const int err = errno;
  const int read_only = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (read_only < 0) errno = err;  // the write's reason, not that no lock file was there
  return read_only;
}

int flock_retrying(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

// Which thread holds which vault's lock in this process, so a listing run by the holder itself
// knows it may write.
struct Holder {
  std::string root;
  std::thread::id thread;
};
std::mutex& holders_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Holder>& holders() {
  static std::vector<Holder> list;
  return list;
}

// The root as given, with "." parts, repeated separators and a trailing one made no difference.
// ".." stays a name: the folder it leads up from depends on the links before it.
std::string root_key(const std::filesystem::path& root) {
  std::filesystem::path key;
  for (const std::filesystem::path& part : root) {
    if (!part.empty() && part != ".") key /= part;
  }
  return key.string();
}

}  // namespace

std::filesystem::path vault_lock_path(const std::filesystem::path& vault_root) {
  return vault_root / kVaultLockFile;
}

VaultLock::VaultLock(int fd, std::filesystem::path root) : fd_(fd), root_(std::move(root)) {
  std::lock_guard guard(holders_mutex());
  holders().push_back({root_key(root_), std::this_thread::get_id()});
}

VaultLock::VaultLock(VaultLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), root_(std::move(other.root_)) {}

VaultLock& VaultLock::operator=(VaultLock&& other) noexcept {
  if (this != &other) {
    VaultLock released(std::move(*this));
    fd_ = std::exchange(other.fd_, -1);
    root_ = std::move(other.root_);
  }
  return *this;
}

// Closing the only descriptor of the open file releases its flock.
VaultLock::~VaultLock() {
  if (fd_ < 0) return;
  {
    std::lock_guard guard(holders_mutex());
    auto& list = holders();
    const std::string key = root_key(root_);
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->root == key) {
        list.erase(it);
        break;
      }
    }
  }
  ::close(fd_);
}

Result<VaultLock> lock_vault(const Vault& vault) {
  const int fd = open_lock_file(vault.root);
  if (fd < 0 || flock_retrying(fd, LOCK_EX) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return Error::from_errno(err).context("locking the vault " + vault.root.string());
  }
  return VaultLock(fd, vault.root);
}

Result<std::optional<VaultLock>> try_lock_vault_checked(const Vault& vault) {
  const int fd = open_lock_file(vault.root);
  if (fd < 0) return Error::from_errno(errno).context("locking the vault " + vault.root.string());
  if (flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::optional<VaultLock>();
    return Error::from_errno(err).context("locking the vault " + vault.root.string());
  }
  return std::optional<VaultLock>(VaultLock(fd, vault.root));
}

std::optional<VaultLock> try_lock_vault(const Vault& vault) {
  auto lock = try_lock_vault_checked(vault);
  if (!lock.ok()) return std::nullopt;
  return std::move(lock).value();
}

bool vault_lock_held_here(const Vault& vault) {
  const std::string key = root_key(vault.root);
  const auto me = std::this_thread::get_id();
  std::lock_guard guard(holders_mutex());
  for (const Holder& h : holders()) {
    if (h.root == key && h.thread == me) return true;
  }
  return false;
}

}  // namespace corvanel
