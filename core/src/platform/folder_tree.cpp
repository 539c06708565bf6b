#include "platform/folder_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/file_system_id.h"
#include "platform/tree_walk.h"

namespace corvanel {
namespace {

std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  if (ec) abs = p;
  std::filesystem::path c = std::filesystem::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal();
  return c;
}

std::vector<std::filesystem::path> components(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> out;
  for (const auto& c : p) {
    if (!c.empty() && c != ".") out.push_back(c);
  }
  return out;
}

struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> id_of_open(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

// The folders that hold `path` as the system reaches it, by identity: the deepest of `path` and its
// parents that is a folder, then each folder above it through "..", up to the root. One folder
// reached through two mounts of one disk (a bind mount) has one identity, however it is spelled.
std::vector<FolderId> folders_holding(const std::filesystem::path& path) {
  std::vector<FolderId> ids;
  std::error_code ec;
  std::filesystem::path at = std::filesystem::absolute(path, ec);
  if (ec) return ids;
  int fd = -1;
  while ((fd = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) {
    if (!at.has_relative_path()) return ids;
    at = at.parent_path();
  }
  // Bounded, should ".." never reach a folder that is its own parent.
  for (int depth = 0; depth < 4096; ++depth) {
    const std::optional<FolderId> id = id_of_open(fd);
    if (!id || (!ids.empty() && ids.back() == *id)) break;
    ids.push_back(*id);
    const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (fd < 0) break;
  }
  if (fd >= 0) ::close(fd);
  return ids;
}

bool lies_in_by_identity(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const int fd = ::open(outer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::optional<FolderId> outer_id = id_of_open(fd);
  ::close(fd);
  if (!outer_id) return false;
  const std::vector<FolderId> holding = folders_holding(inner);
  return std::find(holding.begin(), holding.end(), *outer_id) != holding.end();
}

}  // namespace

FileCounts count_files_and_bytes(const std::filesystem::path& folder) {
  FileCounts counts;
  (void)walk_tree(folder, WalkErrors::Skip, [&](const WalkEntry& e) -> Status {
    if (e.kind == EntryKind::RegularFile) {
      counts.files += 1;
      counts.bytes += e.size;
    }
    return {};
  });
  return counts;
}

uint64_t folder_size(const std::filesystem::path& folder) { return count_files_and_bytes(folder).bytes; }

bool is_empty_or_missing_dir(const std::filesystem::path& path,
                             std::initializer_list<std::string_view> ignored_names) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  if (!S_ISDIR(st.st_mode)) return false;
  // An entry that cannot be read still counts: only a listing read to its end is empty.
  const std::optional<bool> holds = folder_holds_entry(path, [&](std::string_view name) {
    return std::find(ignored_names.begin(), ignored_names.end(), name) == ignored_names.end();
  });
  return holds == false;
}

bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const auto in = components(resolved(inner));
  const auto out = components(resolved(outer));
  if (in.size() >= out.size() && std::equal(out.begin(), out.end(), in.begin())) return true;
  return lies_in_by_identity(inner, outer);
}

std::optional<std::filesystem::path> first_mount_point_in(const std::filesystem::path& root) {
  const std::optional<FileSystemId> own = file_system_of(root);
  if (!own) return std::nullopt;
  std::optional<std::filesystem::path> found;
  (void)walk_tree(root, WalkErrors::Skip, [&](const WalkEntry& e) -> Status {
    if (e.depth == 0 || e.kind != EntryKind::Folder) return {};
    const std::optional<FileSystemId> theirs = file_system_of(e.path);
    if (theirs && !(*theirs == *own)) {
      found = e.path;
      return Error("mount point");  // ends the walk
    }
    return {};
  });
  return found;
}

}  // namespace corvanel
