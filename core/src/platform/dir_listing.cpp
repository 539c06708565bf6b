/*
 * Reads folder entries with readdir and answers type questions about a path with stat or lstat.
 * list_dir collects the names and keeps those it has when reading breaks off, while
 * folder_holds_entry stops at the first match and stores no names. stat follows links and lstat
 * looks at the link itself, which separates the path_ checks from the entry_ ones.
 */
#include "platform/dir_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "platform/tree_open.h"

namespace corvanel {

Result<DirListing> list_dir(const std::filesystem::path& folder) {
  DIR* dir = open_folder_for_listing(folder);
  if (!dir) return Error::from_errno(errno);
  DirListing out;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end, so
    // clearing it before each call tells the two apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      const int err = errno;
      if (err != 0) out.entry_error = Error::from_errno(err);
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because a later readdir or closedir may invalidate the entry.
    out.names.emplace_back(name);
  }
  ::closedir(dir);
  return out;
}

std::optional<bool> folder_holds_entry(const std::filesystem::path& folder,
                                       const std::function<bool(std::string_view)>& wanted) {
  DIR* dir = open_folder_for_listing(folder);
  if (!dir) return std::nullopt;
  std::optional<bool> found;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      if (errno == 0) found = false;
      break;
    }
    const std::string_view name = e->d_name;
    if (name != "." && name != ".." && wanted(name)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

bool path_is_folder(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_is_regular_file(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool entry_is_folder(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st;
  // Errors other than ENOENT, such as a denied lookup, count as present, since they do not prove
  // absence.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace corvanel
