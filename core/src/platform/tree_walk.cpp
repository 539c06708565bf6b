/*
 * Walks a tree by recursion: the start is visited first, then each folder's names are read in
 * full, sorted, and visited one by one, descending into a folder right after its own visit. An
 * error from the visitor passes up through the levels of recursion and ends the walk.
 */
#include "platform/tree_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/tree_open.h"
#include "util/file_steps.h"

namespace corvanel {
namespace {

Error walk_error(const std::filesystem::path& path, int err) {
  return Error("IO error for operation on " + display_path(path) + ": " +
               Error::from_errno(err).message())
      .with_os_error(err);
}

EntryKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::RegularFile;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

class Walker {
 public:
  Walker(WalkErrors errors, const std::function<Status(const WalkEntry&)>& visit)
      : errors_(errors), visit_(visit) {}

  Status walk_folder(const std::filesystem::path& folder, const std::filesystem::path& relative, int depth) {
    std::vector<std::string> names;
    DIR* dir = open_folder_for_listing(folder);
    if (!dir) return failure(folder, errno);
    for (;;) {
      // readdir returns null both at the end and on an error, and sets errno only for the error,
      // so errno must be cleared before each call.
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (!e) {
        const int err = errno;
        if (err != 0) {
          ::closedir(dir);
          // In skip mode this returns success with the names read so far unvisited: a listing that
          // breaks off halfway counts as an unreadable folder.
          return failure(folder, err);
        }
        break;
      }
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      names.emplace_back(name);
    }
    ::closedir(dir);
    // The listing is closed before any descent, so a deep tree does not hold one open descriptor
    // per level. Byte order puts "B" before "a".
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
      WalkEntry entry;
      // Walking /w, the entry /w/a/b gets the relative path a/b and depth 2.
      entry.path = folder / name;
      entry.relative = relative / name;
      entry.depth = depth + 1;
      struct stat st;
      // lstat reports a link as a link, so it is never entered and a link to a parent cannot make
      // the walk loop. An entry removed since the listing fails here.
      if (::lstat(entry.path.c_str(), &st) != 0) {
        CV_TRY_STATUS(failure(entry.path, errno));
        continue;
      }
      entry.kind = kind_of(st.st_mode);
      if (entry.kind == EntryKind::RegularFile) entry.size = static_cast<uint64_t>(st.st_size);
      CV_TRY_STATUS(visit_(entry));
      if (entry.kind == EntryKind::Folder) CV_TRY_STATUS(walk_folder(entry.path, entry.relative, entry.depth));
    }
    return {};
  }

  // In skip mode an unreadable entry is passed over; in stop mode it ends the walk.
  Status failure(const std::filesystem::path& path, int err) {
    if (errors_ == WalkErrors::Skip) return {};
    return walk_error(path, err);
  }

 private:
  WalkErrors errors_;
  const std::function<Status(const WalkEntry&)>& visit_;
};

}  // namespace

Status walk_tree(const std::filesystem::path& root, WalkErrors errors,
                 const std::function<Status(const WalkEntry&)>& visit) {
  Walker walker(errors, visit);
  struct stat st;
  // stat, unlike the lstat used below the start, follows a link, so a root that links to a folder
  // is walked as that folder.
  if (::stat(root.c_str(), &st) != 0) return walker.failure(root, errno);
  WalkEntry start{root, {}, kind_of(st.st_mode), 0, 0};
  if (start.kind == EntryKind::RegularFile) start.size = static_cast<uint64_t>(st.st_size);
  CV_TRY_STATUS(visit(start));
  if (start.kind != EntryKind::Folder) return {};
  return walker.walk_folder(root, {}, 0);
}

}  // namespace corvanel
