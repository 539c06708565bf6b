// Questions asked of whole folder trees: how many regular files a tree holds and how many bytes,
// whether a folder is empty, whether one path lies inside another, whether another file system is
// mounted inside. The walks are platform/tree_walk.h's, so links are never followed and only real
// regular files count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace corvanel {

struct FileCounts {
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool operator==(const FileCounts&) const = default;
};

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

// True when `inner` is `outer` or lies inside it: after making both absolute and resolving the
// links of the parts that exist, or when the folder `outer` is, by device and inode, the deepest
// existing folder of `inner` or one above it (the same folder reached through a second mount of
// its disk, a bind mount).
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The first folder under `root` (in walk order; never `root` itself) that lies on another file
// system than `root` (platform/file_system_id.h): a mount point, a bind mount among them. None when
// there is none; folders that cannot be looked at count as none.
std::optional<std::filesystem::path> first_mount_point_in(const std::filesystem::path& root);

}  // namespace corvanel
