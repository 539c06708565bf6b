// Which mounted file system an entry lies on: its device and, where the kernel tells it, the mount
// it is reached through, so a folder mounted inside another of the same disk (a bind mount) counts
// as another file system too. Removals and the trees they take stay within one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvanel {

struct FileSystemId {
  dev_t device = 0;
  uint64_t mount = 0;  // 0 where the kernel does not tell the mount
  bool operator==(const FileSystemId&) const = default;
};

// The file system of the entry `name` in the open folder `dir_fd` (a link itself, never what it
// names; "" for the folder itself); none when it cannot be looked at.
std::optional<FileSystemId> file_system_at(int dir_fd, const char* name);

// The file system of the entry at `path` (a link at the end not followed); none when it cannot be
// looked at.
std::optional<FileSystemId> file_system_of(const std::filesystem::path& path);

// True when the entry `name` of the open folder `dir_fd` is a folder of another file system than
// `dir_fd`'s, which nothing can rename or take apart from there: a mount point, a bind mount among
// them. A link is never one; false when either cannot be looked at.
bool is_mount_point_at(int dir_fd, const char* name);

// The same for the folder at `path` (never through a link at the end), against the folder ".."
// leads up to from it.
bool is_mount_point(const std::filesystem::path& path);

}  // namespace corvanel
