/*
 * Reads folder trees into plain values that tests can compare with ==. One function walks the
 * whole tree and records contents, the other lists a single level. A missing root gives an empty
 * result in both.
 */
#include "testing/tree_snapshot.h"

#include <system_error>

#include "testing/temp_dir.h"

namespace corvanel::testing {

namespace fs = std::filesystem;

TreeSnapshot snapshot_tree(const fs::path& root) {
  TreeSnapshot out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string rel = fs::relative(p, root).generic_string();
    // The status is taken without following links, and links are tested first; otherwise a link to
    // a folder would be recorded as "dir".
    const auto status = fs::symlink_status(p);
    if (fs::is_symlink(status)) {
      out[rel] = "link:" + fs::read_symlink(p).string();
    } else if (fs::is_directory(status)) {
      out[rel] = "dir";
    } else {
      // Whatever is neither link nor folder is read as a file; read_file gives "" on failure, so
      // an unreadable file looks like an empty one.
      out[rel] = "file:" + read_file(p);
    }
  }
  return out;
}

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    out.push_back(it->path());
  }
  return out;
}

}  // namespace corvanel::testing
