/*
 * Compares a folder tree with its earlier self in three ways: by content, by inode and by change
 * time. The stamps are keyed by path relative to the root, so two records of the same root line up
 * entry by entry. Both stamp comparisons go through the earlier record, so an entry that is new in
 * the later one is not reported by them.
 */
#include "folder_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace corvanel::sweep {

namespace fs = std::filesystem;

namespace {

// lstat stamps a link itself and not its target. An entry that cannot be read, such as one removed
// during the walk, is left out.
void stamp(const fs::path& path, const std::string& key, FolderStamps& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  out[key] = {st.st_ino, static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The slash check keeps siblings apart: "a/bc" is not inside "a/b". The root's "." never counts as
// a parent here.
bool inside(const std::string& path, const std::string& folder) {
  return folder != "." && path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

FolderStamps stamp_folder(const fs::path& root) {
  FolderStamps out;
  stamp(root, ".", out);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    stamp(it->path(), it->path().lexically_relative(root).generic_string(), out);
  }
  return out;
}

std::vector<std::string> content_changes(const testing::TreeSnapshot& before, const testing::TreeSnapshot& after) {
  std::vector<std::string> out;
  for (const auto& [path, content] : before) {
    const auto now = after.find(path);
    if (now == after.end()) {
      out.push_back(path + " was removed");
    } else if (now->second != content) {
      out.push_back(path + " was changed");
    }
  }
  for (const auto& [path, content] : after) {
    if (!before.contains(path)) out.push_back(path + " was added");
  }
  return out;
}

std::vector<std::string> moved_or_removed(const FolderStamps& before, const FolderStamps& after) {
  std::vector<std::string> out;
  for (const auto& [path, was] : before) {
    // The map is sorted, so "db" comes before "db/x" and a lost folder is already in the list when
    // its entries are reached.
    if (std::any_of(out.begin(), out.end(), [&](const std::string& gone) { return inside(path, gone); })) {
      continue;  // its folder is gone already
    }
    const auto now = after.find(path);
    if (now == after.end() || now->second.inode != was.inode) out.push_back(path);
  }
  return out;
}

std::vector<std::string> written(const FolderStamps& before, const FolderStamps& after) {
  std::vector<std::string> out;
  for (const auto& [path, was] : before) {
    const auto now = after.find(path);
    // A path missing from the later record is skipped here; moved_or_removed reports it.
    if (now != after.end() && now->second.changed_ns != was.changed_ns) out.push_back(path);
  }
  return out;
}

}  // namespace corvanel::sweep
