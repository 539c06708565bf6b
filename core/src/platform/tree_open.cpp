/*
 * Opens files and folders for reading, after looking the path up in one of two process-wide lists
 * of refusals, one for files and one for folders. The scoped guards list their path while they
 * live, and a listed path fails with EACCES before the system is asked.
 */
#include "platform/tree_open.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/test_overrides.h"

namespace corvanel {
namespace {

// Paths that tests have marked; the atomic keeps the product's opens free of the lock.
struct Refusals {
  std::atomic<bool> active{false};
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;

  bool refuses(const std::filesystem::path& path) {
    if (!active.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex);
    // Paths are compared as spelled, not by what they reach: a mark on /a/b does not refuse
    // /a/./b.
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
  void add(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex);
    paths.push_back(path);
    active.store(true, std::memory_order_release);
  }
  void remove(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex);
    // Takes out a single occurrence, so a path marked by two guards stays refused until both are
    // gone. The path must be listed, as erasing at end() is undefined.
    paths.erase(std::find(paths.begin(), paths.end(), path));
    active.store(!paths.empty(), std::memory_order_release);
  }
};

Refusals unreadable_files;
Refusals unlistable_folders;

}  // namespace

int open_tree_file_for_reading(const std::filesystem::path& path) {
  if (unreadable_files.refuses(path)) {
    errno = EACCES;
    return -1;
  }
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A signal can interrupt open, so EINTR tries again; other errors go back to the caller with
    // errno as open left it.
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

DIR* open_folder_for_listing(const std::filesystem::path& path) {
  if (unlistable_folders.refuses(path)) {
    errno = EACCES;
    return nullptr;
  }
  return ::opendir(path.c_str());
}

ScopedUnreadableFile::ScopedUnreadableFile(std::filesystem::path path) : path_(std::move(path)) {
  unreadable_files.add(path_);
}

ScopedUnreadableFile::~ScopedUnreadableFile() { unreadable_files.remove(path_); }

ScopedUnlistableFolder::ScopedUnlistableFolder(std::filesystem::path path) : path_(std::move(path)) {
  unlistable_folders.add(path_);
}

ScopedUnlistableFolder::~ScopedUnlistableFolder() { unlistable_folders.remove(path_); }

}  // namespace corvanel
