/*
 * Opens files for reading and lets live test objects make chosen paths fail. The refused paths are
 * one list for the whole process, guarded by a mutex; the atomic flag is true while the list has
 * entries, so an open with none costs one load and no lock.
 */
#include "vault/tree_file_open.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace corvanel {
namespace {

std::atomic<bool> seam_active{false};
std::mutex seam_mutex;
std::vector<std::filesystem::path> seam_paths;

bool refused_by_seam(const std::filesystem::path& path) {
  if (!seam_active.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(seam_mutex);
  // Paths match as spelled: marking a/b does not refuse a/./b.
  return std::find(seam_paths.begin(), seam_paths.end(), path) != seam_paths.end();
}

}  // namespace

int open_tree_file_for_reading(const std::filesystem::path& path) {
  if (refused_by_seam(path)) {
    errno = EACCES;
    return -1;
  }
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

ScopedUnreadableFile::ScopedUnreadableFile(std::filesystem::path path) : path_(std::move(path)) {
  std::lock_guard<std::mutex> lock(seam_mutex);
  seam_paths.push_back(path_);
  seam_active.store(true, std::memory_order_release);
}

ScopedUnreadableFile::~ScopedUnreadableFile() {
  std::lock_guard<std::mutex> lock(seam_mutex);
  // Takes out one entry only, so a path marked twice stays refused until both objects are gone.
  seam_paths.erase(std::find(seam_paths.begin(), seam_paths.end(), path_));
  seam_active.store(!seam_paths.empty(), std::memory_order_release);
}

}  // namespace corvanel
