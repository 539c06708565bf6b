// The check made before a command removes or replaces a tree it has copied (put-away, delete, the
// vault move): copies skip links and special files, so a tree holding one would lose what it
// points at or holds, and a link followed into a removal would delete what lies behind it; and a
// folder of another file system mounted inside is not the tree's to take apart.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace corvanel {

enum class StartingFolder {
  MustBePlain,  // the starting folder itself must not be a link, nor a mount point
  MayBeLink,    // a link to a folder is taken as the folder it names
};

// Succeeds when nothing under `root` is a symbolic link, FIFO, socket or device, and no folder under
// it lies on another file system (a mount point, a bind mount). Otherwise fails, with nothing
// changed, with "{} is a link or a special file, so nothing was changed" or "{} is a mount point,
// so nothing was changed", naming the first such entry in walk order (the starting folder first).
// Entries that cannot be read are left to the copy, which reports them.
Status refuse_links_mounts_and_special_files(const std::filesystem::path& root, StartingFolder start);

}  // namespace corvanel
