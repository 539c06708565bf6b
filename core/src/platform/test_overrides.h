// Test-only overrides of the platform seams: a fixed clock, and files and folders that fail to
// open as if unreadable (the suite runs as root, who may read a file or folder of mode 000).
// Product code never includes this header.
#pragma once

#include <cstdint>
#include <filesystem>

namespace corvanel {

// While alive, the clock reads `unix_seconds` (and whatever `advance` adds). Not nestable.
class ScopedFixedClock {
 public:
  explicit ScopedFixedClock(int64_t unix_seconds);
  ~ScopedFixedClock();
  ScopedFixedClock(const ScopedFixedClock&) = delete;
  ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;
  void advance(int64_t seconds);
  void set(int64_t unix_seconds);
};

// While alive, opening `path` with open_tree_file_for_reading (for ScopedUnreadableFile) or
// open_folder_for_listing (for ScopedUnlistableFolder) fails with EACCES. Several may be alive at
// once; for tests only.
class ScopedUnreadableFile {
 public:
  explicit ScopedUnreadableFile(std::filesystem::path path);
  ~ScopedUnreadableFile();
  ScopedUnreadableFile(const ScopedUnreadableFile&) = delete;
  ScopedUnreadableFile& operator=(const ScopedUnreadableFile&) = delete;

 private:
  std::filesystem::path path_;
};

class ScopedUnlistableFolder {
 public:
  explicit ScopedUnlistableFolder(std::filesystem::path path);
  ~ScopedUnlistableFolder();
  ScopedUnlistableFolder(const ScopedUnlistableFolder&) = delete;
  ScopedUnlistableFolder& operator=(const ScopedUnlistableFolder&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace corvanel
