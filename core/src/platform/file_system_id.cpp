/*
 * Identifies mounted file systems through statx and finds mount points by comparing a folder's
 * identity with that of the folder above it. If either cannot be read, the answer is false.
 */
#include "platform/file_system_id.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/owned_fd.h"

namespace corvanel {

std::optional<FileSystemId> file_system_at(int dir_fd, const char* name) {
  struct statx st;
  // With an empty name statx looks at dir_fd itself only under AT_EMPTY_PATH; without the flag it
  // fails with ENOENT.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (::statx(dir_fd, name, flags, STATX_TYPE | STATX_MNT_ID, &st) != 0) return std::nullopt;
  FileSystemId id;
  id.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  // Where the kernel leaves this bit clear, mount stays 0 and only the devices are compared.
  if (st.stx_mask & STATX_MNT_ID) id.mount = st.stx_mnt_id;
  return id;
}

std::optional<FileSystemId> file_system_of(const std::filesystem::path& path) {
  return file_system_at(AT_FDCWD, path.c_str());
}

bool is_mount_point_at(int dir_fd, const char* name) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::optional<FileSystemId> within = file_system_at(dir_fd, "");
  const std::optional<FileSystemId> own = file_system_at(dir_fd, name);
  return within && own && !(*own == *within);
}

bool is_mount_point(const std::filesystem::path& path) {
  const OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return false;
  const std::optional<FileSystemId> own = file_system_at(folder.get(), "");
  // At the root ".." leads back to the root itself, so both identities match and the answer is
  // false.
  const std::optional<FileSystemId> above = file_system_at(folder.get(), "..");
  return own && above && !(*own == *above);
}

}  // namespace corvanel
