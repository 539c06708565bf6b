#include "removal/take_apart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/run_folder.h"

namespace corvanel::removal_detail {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

struct Name {
  std::string name;
  unsigned char type;  // d_type; DT_UNKNOWN where the file system does not tell
};

// The entries of the open folder, read through a descriptor of its own so `dir_fd` stays usable.
std::optional<std::vector<Name>> names_in(int dir_fd) {
  const int listing_fd = ::openat(dir_fd, ".", kFolderFlags);
  if (listing_fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listing_fd);
  if (!dir) {
    ::close(listing_fd);
    return std::nullopt;
  }
  std::vector<Name> out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") out.push_back({std::string(name), e->d_type});
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return std::nullopt;
  return out;
}

bool is_folder_at(int dir_fd, const Name& entry) {
  if (entry.type != DT_UNKNOWN) return entry.type == DT_DIR;
  struct stat st;
  return ::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Empties the open folder `folder_fd`, which lies on `within`, all but its entry `kept` (when
// named); the first stop, or none.
Stopped empty_folder(int folder_fd, const FileSystemId& within, const fs::path& shown, std::string_view kept = {}) {
  const std::optional<std::vector<Name>> names = names_in(folder_fd);
  if (!names) return {errno == 0 ? EIO : errno, shown};
  Stopped first;
  for (const Name& entry : *names) {
    if (!kept.empty() && entry.name == kept) continue;
    Stopped stopped;
    if (!is_folder_at(folder_fd, entry)) {
      stopped = unlink_at(folder_fd, entry.name, shown / entry.name);
    } else {
      const OwnedFd child(::openat(folder_fd, entry.name.c_str(), kFolderFlags));
      const std::optional<FileSystemId> own = child.get() < 0 ? std::nullopt : file_system_at(child.get(), "");
      if (child.get() < 0) {
        // Gone meanwhile, or no folder after all (a link swapped in): removed as what it is now.
        stopped = errno == ENOENT ? Stopped{} : unlink_at(folder_fd, entry.name, shown / entry.name);
      } else if (!own || !(*own == within)) {
        stopped = {EXDEV, shown / entry.name};
      } else {
        stopped = empty_folder(child.get(), within, shown / entry.name);
        if (!stopped) stopped = rmdir_at(folder_fd, entry.name, shown / entry.name);
      }
    }
    if (stopped && !first) first = std::move(stopped);
  }
  return first;
}

// take_apart_at; for a run folder, its lock file goes after all else in it, once `run` let go of it.
Stopped take_apart_folder_at(int dir_fd, const std::string& name, const fs::path& shown, RunFolder* run) {
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Stopped{} : Stopped{errno, shown};
  }
  if (!S_ISDIR(st.st_mode)) return unlink_at(dir_fd, name, shown);
  const std::optional<FileSystemId> within = file_system_at(dir_fd, "");
  const OwnedFd folder(::openat(dir_fd, name.c_str(), kFolderFlags));
  if (folder.get() < 0) return errno == ENOENT ? Stopped{} : Stopped{errno, shown};
  const std::optional<FileSystemId> own = file_system_at(folder.get(), "");
  // A folder mounted at `name` is another file system's root: nothing of it is ours to take.
  if (!within || !own || !(*own == *within)) return {EXDEV, shown};
  const std::string_view last = run ? std::string_view(kRunLockFile) : std::string_view();
  if (Stopped stopped = empty_folder(folder.get(), *within, shown, last)) return stopped;
  if (run) {
    run->let_go();
    if (Stopped stopped = unlink_at(folder.get(), std::string(last), shown / last)) return stopped;
  }
  return rmdir_at(dir_fd, name, shown);
}

}  // namespace

std::optional<std::vector<std::string>> names_at(int dir_fd) {
  std::optional<std::vector<Name>> names = names_in(dir_fd);
  if (!names) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(names->size());
  for (Name& entry : *names) out.push_back(std::move(entry.name));
  return out;
}

OwnedFd open_folder(const fs::path& path, bool follow_last) {
  const int flags = follow_last ? (kFolderFlags & ~O_NOFOLLOW) : kFolderFlags;
  return OwnedFd(::open(path.empty() ? "." : path.c_str(), flags));
}

Stopped unlink_at(int dir_fd, const std::string& name, const fs::path& shown) {
  if (::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return {errno, shown};
}

Stopped rmdir_at(int dir_fd, const std::string& name, const fs::path& shown) {
  if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  return {errno, shown};
}

Stopped take_apart_at(int dir_fd, const std::string& name, const fs::path& shown) {
  return take_apart_folder_at(dir_fd, name, shown, nullptr);
}

Stopped take_apart_run_folder_at(int dir_fd, const std::string& name, const fs::path& shown, RunFolder& run) {
  return take_apart_folder_at(dir_fd, name, shown, &run);
}

}  // namespace corvanel::removal_detail
