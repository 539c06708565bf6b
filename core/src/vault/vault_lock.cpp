#include "vault/vault_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder that holds the open lock file `fd`, as the system names it now: the kernel's name of
// the open file, else the root resolved; only while the lock file there is the one held. The root
// as given when neither is.
std::filesystem::path folder_holding(int fd, const std::filesystem::path& root) {
  struct stat held;
  if (::fstat(fd, &held) != 0) return root;
  std::error_code ec;
  std::vector<std::filesystem::path> guesses;
  const std::filesystem::path named = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec && named.is_absolute()) guesses.push_back(named.parent_path());
  if (std::filesystem::path resolved = std::filesystem::canonical(root, ec); !ec) guesses.push_back(resolved);
  for (const std::filesystem::path& folder : guesses) {
    struct stat there;
    if (::lstat((folder / kVaultLockFile).c_str(), &there) == 0 && same_file(there, held)) return folder;
  }
  return root;
}

}  // namespace

std::filesystem::path vault_lock_path(const std::filesystem::path& vault_root) {
  return vault_root / kVaultLockFile;
}

VaultLock::VaultLock(int fd, std::filesystem::path root)
    : fd_(fd), root_(std::move(root)), folder_(folder_holding(fd, root_)) {
  std::lock_guard guard(holders_mutex());
  holders().push_back({root_key(root_), std::this_thread::get_id()});
}

VaultLock::VaultLock(VaultLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), root_(std::move(other.root_)), folder_(std::move(other.folder_)) {}

VaultLock& VaultLock::operator=(VaultLock&& other) noexcept {
  if (this != &other) {
    VaultLock released(std::move(*this));
    fd_ = std::exchange(other.fd_, -1);
    root_ = std::move(other.root_);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

VaultLock::~VaultLock() { release(); }

// Closing the only descriptor of the open file releases its flock.
void VaultLock::release() {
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
  ::close(std::exchange(fd_, -1));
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
