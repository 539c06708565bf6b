// Copying world folders so that the copy proves itself, and measuring them. Every walk here uses
// vault/tree_walk.h: entries sorted by name, links never followed or entered, and only real regular
// files copied or counted (FIFOs, sockets and devices are skipped like links).
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <functional>

#include "util/error.h"

namespace corvanel {

struct FileCounts {
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool operator==(const FileCounts&) const = default;
};

// Copies the tree `source` into `destination` (created with its missing parents), then counts the
// destination; the copy succeeds only when it holds exactly the files and bytes written. Refuses,
// before creating anything, a destination that is the source or lies inside it: "cannot copy {}
// into a folder inside itself ({})". A folder that cannot be created fails with the system's
// error, an unreadable source entry with the walk's "IO error for operation on {}: {}", a file
// copy with "copying {}" (the source file); a count mismatch with "copy verification failed: wrote
// {} files/{} bytes, destination has {} files/{} bytes". What was created before a failure is
// left for the caller to remove; when several files fail, the one first in walk order is
// reported. Files are copied on a few threads through the kernel's copy paths, each file keeps its
// permission bits (plus owner read and write), and the data is flushed to disk before the
// destination is counted. `on_file`, when given, is called on the calling thread once for each
// copied file, with the number of files copied so far.
Result<FileCounts> copy_verified(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 const std::function<void(uint64_t)>& on_file = {});

// The regular files under `folder` and their total size; unreadable entries are left out, a
// missing or unreadable folder counts 0 and 0.
FileCounts count_files_and_bytes(const std::filesystem::path& folder);

// The total size in bytes of the regular files under `folder` (as count_files_and_bytes).
uint64_t folder_size(const std::filesystem::path& folder);

// True when nothing exists at `path`, or it is a folder whose listing yields no entry; false for
// a file, a folder with an entry (readable or not), or a folder that cannot be listed.
// Entries named in `ignored_names` do not count.
bool is_empty_or_missing_dir(const std::filesystem::path& path,
                             std::initializer_list<std::string_view> ignored_names = {});

// True when `inner` is `outer` or lies inside it, after making both absolute and resolving the
// links of the parts that exist.
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace corvanel
