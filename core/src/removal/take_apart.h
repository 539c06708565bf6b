// The removal primitives under the gate's verbs (removal/removal.h), and nothing else of the
// program calls them: an entry of an open folder is removed as what it is, a link as a link and a
// folder from its own descriptor, never through a link and never on another file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system_id.h"
#include "platform/owned_fd.h"
#include "platform/run_folder.h"

namespace corvanel::removal_detail {

// Where a removal stopped: the system's error number and the entry it could not remove.
struct Stopped {
  int err = 0;
  std::filesystem::path at;
  explicit operator bool() const { return err != 0; }
};

// The names of the entries of the open folder `dir_fd` (read through a descriptor of its own, so
// `dir_fd` stays usable); none when it cannot be listed to its end.
std::optional<std::vector<std::string>> names_at(int dir_fd);

// Opens the folder at `path` to work in it; a link at the end is followed only with `follow_last`.
// -1 with errno set when it cannot be opened.
OwnedFd open_folder(const std::filesystem::path& path, bool follow_last);

// Removes the entry `name` of the open folder `dir_fd` (whose path `shown` names it in errors):
// a file or link is unlinked, a folder emptied from its descriptor, depth first, and then removed.
// A folder that lies on another file system than `dir_fd` (a mount point, a bind mount) is left
// with whatever holds it, and the removal stops with EXDEV there. Missing is no error.
Stopped take_apart_at(int dir_fd, const std::string& name, const std::filesystem::path& shown);

// take_apart_at for the run folder `run` (platform/run_folder.h), the entry `name` of `dir_fd`: its
// lock file goes after all else it holds, so a removal cut short leaves a folder still marked as
// the store's by its lock file, or an empty one, and a later tidy-up can take either. `run` lets go
// of its lock right before its lock file goes, so no open file keeps the folder.
Stopped take_apart_run_folder_at(int dir_fd, const std::string& name, const std::filesystem::path& shown,
                                 RunFolder& run);

// Removes the file or link `name` of the open folder `dir_fd`; missing is no error. Never a folder.
Stopped unlink_at(int dir_fd, const std::string& name, const std::filesystem::path& shown);

// Removes the empty folder `name` of the open folder `dir_fd`; missing is no error.
Stopped rmdir_at(int dir_fd, const std::string& name, const std::filesystem::path& shown);

}  // namespace corvanel::removal_detail
