#include "vault/plain_tree.h"

#include <optional>
#include <system_error>

#include "platform/file_system_id.h"
#include "platform/tree_walk.h"
#include "util/file_steps.h"

namespace corvanel {

namespace {

Error refused(const std::filesystem::path& path) {
  return Error(display_path(path) + " is a link or a special file, so nothing was changed");
}

Error mounted(const std::filesystem::path& path) {
  return Error(display_path(path) + " is a mount point, so nothing was changed");
}

}  // namespace

Status refuse_links_mounts_and_special_files(const std::filesystem::path& root, StartingFolder start) {
  std::error_code ec;
  const auto own = std::filesystem::symlink_status(root, ec).type();
  if (own == std::filesystem::file_type::not_found) return ok_status();
  if (start == StartingFolder::MustBePlain && own == std::filesystem::file_type::symlink) return refused(root);
  // The starting folder is taken as what it names; everything below must lie where it does.
  const std::optional<FileSystemId> home = file_system_of(root / "");
  // A plain starting folder must lie where the folder holding it does, too: one that is another
  // disk mounted in place could never be renamed aside or taken apart.
  if (start == StartingFolder::MustBePlain && is_mount_point(root)) return mounted(root);
  return walk_tree(root, WalkErrors::Skip, [&](const WalkEntry& entry) -> Status {
    if (entry.depth > 0 && (entry.kind == EntryKind::Link || entry.kind == EntryKind::Other)) {
      return refused(entry.path);
    }
    if (entry.depth == 0 && entry.kind == EntryKind::Other) return refused(entry.path);
    if (entry.depth > 0 && entry.kind == EntryKind::Folder && home) {
      const std::optional<FileSystemId> theirs = file_system_of(entry.path);
      if (theirs && !(*theirs == *home)) return mounted(entry.path);
    }
    return ok_status();
  });
}

}  // namespace corvanel
