// Copying world folders so that the copy proves itself. The walk is platform/tree_walk.h: entries
// sorted by name, links never followed or entered, and only real regular files copied or counted
// (FIFOs, sockets and devices are skipped like links).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/folder_tree.h"
#include "util/error.h"

namespace corvanel {

// Copies the tree `source` into `destination` (created with its missing parents), then counts the
// destination; the copy succeeds only when it holds exactly the files and bytes written. Refuses,
// before creating anything, a destination that is the source or lies inside it: "cannot copy {}
// into a folder inside itself ({})". A folder that cannot be created fails with "creating {}", an
// unreadable source entry with the walk's "IO error for operation on {}: {}", a file copy with
// "copying {}" (the source file), a flush with "could not write {} to disk"; a count mismatch with
// "copy verification failed: wrote {} files/{} bytes, destination has {} files/{} bytes". What was
// created before a failure is left for the caller to remove; when several files fail, the one
// first in walk order is reported. Files are copied on a few threads through the kernel's copy
// paths, each file keeps its permission bits (plus owner read and write), and every copied file,
// every folder of the copy and the destination's own entry in its folder are flushed to disk
// before the destination is counted. `on_file`, when given, is called on the calling thread once for each
// copied file, with the number of files copied so far.
// Copies the regular file `from` to `to` (created, or truncated), with its permission bits plus
// owner read and write and its times, where the file system holds them (a FAT drive keeps no mode);
// not flushed. The number of bytes copied, or the system's error alone.
Result<uint64_t> copy_one_file(const std::filesystem::path& from, const std::filesystem::path& to);

Result<FileCounts> copy_verified(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 const std::function<void(uint64_t)>& on_file = {});

}  // namespace corvanel
