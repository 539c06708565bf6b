#include "platform/file_system_id.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace corvanel {

std::optional<FileSystemId> file_system_at(int dir_fd, const char* name) {
  struct statx st;
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (::statx(dir_fd, name, flags, STATX_TYPE | STATX_MNT_ID, &st) != 0) return std::nullopt;
  FileSystemId id;
  id.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  if (st.stx_mask & STATX_MNT_ID) id.mount = st.stx_mnt_id;
  return id;
}

std::optional<FileSystemId> file_system_of(const std::filesystem::path& path) {
  return file_system_at(AT_FDCWD, path.c_str());
}

}  // namespace corvanel
