#include "signin/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "signin/test_overrides.h"
#include "util/file_io.h"

namespace corvanel {
namespace {

// The tests' stand-ins; -1 and 0 when none is set.
std::atomic<int64_t> test_user{-1};
std::atomic<int> test_mode_error{0};

uid_t current_user() {
  const int64_t user = test_user.load(std::memory_order_relaxed);
  return user >= 0 ? static_cast<uid_t>(user) : ::geteuid();
}

int narrow_to_owner(int fd) {
  if (const int err = test_mode_error.load(std::memory_order_relaxed); err != 0) return err;
  return ::fchmod(fd, 0600) == 0 ? 0 : errno;
}

// Checks and narrows the open file; the error when it may not be used.
Status make_private(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::from_errno(errno);
  if (S_ISDIR(st.st_mode)) return Error::from_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  if (st.st_uid != current_user()) return Error("the file belongs to another user");
  if ((st.st_mode & 077) == 0) return {};
  if (const int err = narrow_to_owner(fd); err != 0) {
    return Error::from_errno(err).context("the file could not be made private");
  }
  return {};
}

}  // namespace

Result<std::string> read_private_file(const std::filesystem::path& path, uint64_t max_bytes) {
  // Without blocking, so a FIFO put in the file's place cannot stall the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error::from_errno(errno);
  Status checked = make_private(fd);
  Result<std::string> out = checked.ok() ? read_open_file(fd, max_bytes) : std::move(checked).error();
  ::close(fd);
  return out;
}

ScopedSessionFileUser::ScopedSessionFileUser(uid_t uid) { test_user.store(uid); }
ScopedSessionFileUser::~ScopedSessionFileUser() { test_user.store(-1); }

ScopedSessionFileModeLocked::ScopedSessionFileModeLocked(int err) { test_mode_error.store(err); }
ScopedSessionFileModeLocked::~ScopedSessionFileModeLocked() { test_mode_error.store(0); }

}  // namespace corvanel
