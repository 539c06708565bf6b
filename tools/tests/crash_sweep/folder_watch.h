// Records of a folder tree taken before a recovery and after it, to tell what the recovery did to
// a folder it must leave alone: each entry's content (testing/tree_snapshot.h), and its inode and
// change time (a write, a rename into or out of a folder and a removal all move a change time; a
// path that holds another inode now was renamed, removed or replaced).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/tree_snapshot.h"

namespace corvanel::sweep {

struct EntryStamp {
  ino_t inode = 0;
  int64_t changed_ns = 0;
};

// Every entry under `root` and the root itself (as "."), by path relative to it; no link is
// followed.
using FolderStamps = std::map<std::string, EntryStamp>;
FolderStamps stamp_folder(const std::filesystem::path& root);

// What differs between two snapshots of one tree: "{path} was removed", "... added", "... changed".
std::vector<std::string> content_changes(const testing::TreeSnapshot& before, const testing::TreeSnapshot& after);

// The paths of `before` that `after` lacks or holds as another inode; of a folder so gone, the
// folder alone.
std::vector<std::string> moved_or_removed(const FolderStamps& before, const FolderStamps& after);

// The paths of `before` whose change time moved.
std::vector<std::string> written(const FolderStamps& before, const FolderStamps& after);

}  // namespace corvanel::sweep
