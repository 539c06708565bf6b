#include "platform/folder_tree.h"

#include <sys/stat.h>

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
  if (in.size() < out.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (in[i] != out[i]) return false;
  }
  return true;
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
