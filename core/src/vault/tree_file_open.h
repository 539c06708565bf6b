// Opening the files of a world tree for reading, with a seam for tests: the suite runs as root,
// for whom a file of mode 000 is still readable, so tests mark paths that must fail to open.
#pragma once

#include <filesystem>

namespace corvanel {

// open(path, O_RDONLY | O_CLOEXEC): a file descriptor, or -1 with errno set.
int open_tree_file_for_reading(const std::filesystem::path& path);

// While alive, opening `path` with open_tree_file_for_reading fails with EACCES. Several may be
// alive at once; for tests only.
class ScopedUnreadableFile {
 public:
  explicit ScopedUnreadableFile(std::filesystem::path path);
  ~ScopedUnreadableFile();
  ScopedUnreadableFile(const ScopedUnreadableFile&) = delete;
  ScopedUnreadableFile& operator=(const ScopedUnreadableFile&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace corvanel
