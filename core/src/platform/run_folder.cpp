#include "platform/run_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/abandoned_files.h"
#include "platform/dir_listing.h"
#include "util/durability.h"
#include "util/file_steps.h"
#include "util/store_names.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> run_folder_counter{0};

std::string_view prefix_of(RunFolderKind kind) {
  switch (kind) {
    case RunFolderKind::Play: return kPlayRunName.name;
    case RunFolderKind::Removal: return kRemovalRunName.name;
    case RunFolderKind::Trash: return kTrashName.name;
  }
  return {};
}

int create_lock(const fs::path& folder) {
  return ::open((folder / kRunLockFile).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The lock file a run made in the open folder `folder_fd`: a regular file of that name, never a
// link, and never made here. -1 when there is none.
int open_existing_lock(int folder_fd) {
  const int fd = ::openat(folder_fd, kRunLockFile, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string run_folder_name(RunFolderKind kind) {
  std::string name(prefix_of(kind));
  name += std::to_string(::getpid()) + "-" + std::to_string(run_folder_counter.fetch_add(1));
  return name;
}

std::optional<RunFolderKind> run_folder_kind(std::string_view name) {
  for (RunFolderKind kind : {RunFolderKind::Play, RunFolderKind::Removal, RunFolderKind::Trash}) {
    const std::string_view prefix = prefix_of(kind);
    if (name.starts_with(prefix) && run_tag_process(name.substr(prefix.size()))) return kind;
  }
  return std::nullopt;
}

Result<RunFolder> RunFolder::create(const fs::path& path) {
  const std::string step = creating_step(path);
  if (::mkdir(path.c_str(), 0755) != 0) return file_step_errno(step);
  // A tidy-up that finds the folder empty in the moment before the lock file is made removes it
  // (removal/removal.h), and this run then fails here, never sharing its folder.
  const int fd = create_lock(path);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return file_step_errno(step, err);
  }
  return RunFolder(path, fd);
}

std::optional<RunFolder> RunFolder::claim_abandoned(const fs::path& path) {
  const OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  // What a run folder holds lies one level down: a level.dat at the top is a world, whatever its name.
  struct stat st;
  if (::fstatat(folder.get(), "level.dat", &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return std::nullopt;
  const int fd = open_existing_lock(folder.get());
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return RunFolder(path, fd);
}

Status RunFolder::rename_to(const fs::path& to) {
  const std::string step = creating_step(to);
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return file_step_errno(step);
    // A file system without RENAME_NOREPLACE: rename() would replace an empty folder, so look first.
    if (entry_exists(to)) return file_step_errno(step, EEXIST);
    if (::rename(path_.c_str(), to.c_str()) != 0) return file_step_errno(step);
  }
  path_ = to;
  return ok_status();
}

}  // namespace corvanel
