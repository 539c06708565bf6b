// The directory walk under every copy, count, fingerprint and export of a world folder: the
// starting folder first, then depth first with a folder's entry before its contents. Each folder's
// entries come sorted by name in byte order, so the same tree walks the same way on every file
// system (Linux lists entries in hash or creation order). Links are reported, never followed or
// entered; FIFOs, sockets and devices are reported as `other`, and callers skip them like links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "util/error.h"

namespace corvanel {

enum class EntryKind { Folder, RegularFile, Link, Other };

struct WalkEntry {
  std::filesystem::path path;      // the entry's full path
  std::filesystem::path relative;  // relative to the starting folder; empty for the start itself
  EntryKind kind;
  uint64_t size = 0;  // bytes, for regular files (from the entry's own metadata)
  int depth = 0;      // 0 for the starting folder
};

enum class WalkErrors {
  Stop,  // the first entry or folder that cannot be read ends the walk with its error
  Skip,  // unreadable entries and folders are passed over silently
};

// Visits every entry under `root`. The walk stops at the first error the visitor returns and
// returns it. With WalkErrors::Stop, an unreadable entry ends the walk with
// "IO error for operation on {}: {}" (the path and the system's message). The starting folder is
// followed when it is a link to a folder.
Status walk_tree(const std::filesystem::path& root, WalkErrors errors,
                 const std::function<Status(const WalkEntry&)>& visit);

}  // namespace corvanel
