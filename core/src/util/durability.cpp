/*
 * Pushes written data down to the disk with fsync and syncfs and turns the errno of a failure into
 * an Error that names the path. The flushes that take just a path share flush_opened, and
 * create_folders_durably builds on flush_folder. Flushes and source removals pass through note
 * first, which records them only while a ScopedFlushLog is active, so tests can check the order of
 * steps. The log and the removal watch are process-wide, each behind its own mutex.
 */
#include "util/durability.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "util/file_steps.h"
#include "util/test_overrides.h"

namespace corvanel {
namespace {

// Opens `path` read-only with the extra `flags` and runs `flush` on it; 0 or the errno of a failure.
int flush_opened(const std::filesystem::path& path, int flags, int (*flush)(int)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return errno;
  // errno is read before close, which may overwrite it.
  const int err = flush(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// A file system that cannot flush a folder's listing on its own keeps it with the data it flushes.
bool folder_flush_not_offered(int err) { return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP; }

constexpr size_t kMaxFlushThreads = 4;

// What a ScopedFlushLog records; the atomic keeps the product's flushes free of the lock.
struct FlushLog {
  std::atomic<bool> active{false};
  std::mutex mutex;
  std::vector<FlushRecord> records;
};
FlushLog flush_log;

// Called before the flush itself, so the log also holds attempts that fail.
void note(FlushRecord::Kind kind, const std::filesystem::path& path) {
  if (!flush_log.active.load(std::memory_order_acquire)) return;
  std::lock_guard lock(flush_log.mutex);
  flush_log.records.push_back({kind, path});
}

std::mutex watch_mutex;
std::function<void(const std::filesystem::path&)> removal_watch;

}  // namespace

// One watch at a time: a second replaces the first, and the end of either clears it.
ScopedSourceRemovalWatch::ScopedSourceRemovalWatch(std::function<void(const std::filesystem::path&)> watch) {
  std::lock_guard lock(watch_mutex);
  removal_watch = std::move(watch);
}

ScopedSourceRemovalWatch::~ScopedSourceRemovalWatch() {
  std::lock_guard lock(watch_mutex);
  removal_watch = nullptr;
}

void mark_source_removal(const std::filesystem::path& source) {
  note(FlushRecord::Kind::SourceRemoval, source);
  std::function<void(const std::filesystem::path&)> watch;
  {
    // Copied out so that the watch runs without the lock and may itself set or clear a watch; with
    // the mutex held, that would deadlock.
    std::lock_guard lock(watch_mutex);
    watch = removal_watch;
  }
  if (watch) watch(source);
}

// Logs do not nest: a second one empties the records of the first, and its end stops the recording
// for both.
ScopedFlushLog::ScopedFlushLog() {
  std::lock_guard lock(flush_log.mutex);
  flush_log.records.clear();
  flush_log.active.store(true, std::memory_order_release);
}

ScopedFlushLog::~ScopedFlushLog() { flush_log.active.store(false, std::memory_order_release); }

std::vector<FlushRecord> ScopedFlushLog::records() const {
  std::lock_guard lock(flush_log.mutex);
  return flush_log.records;
}

Error flush_error(const std::filesystem::path& path, int err) {
  return Error::from_errno(err).context("could not write " + display_path(path) + " to disk");
}

Status flush_open_file(int fd, const std::filesystem::path& path) {
  note(FlushRecord::Kind::File, path);
  if (::fsync(fd) != 0) return flush_error(path, errno);
  return ok_status();
}

Status flush_file(const std::filesystem::path& path) {
  note(FlushRecord::Kind::File, path);
  if (const int err = flush_opened(path, 0, ::fsync); err != 0) return flush_error(path, err);
  return ok_status();
}

Status flush_folder(const std::filesystem::path& folder) {
  const std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
  note(FlushRecord::Kind::Folder, folder);
  const int err = flush_opened(target, O_DIRECTORY, ::fsync);
  if (err != 0 && !folder_flush_not_offered(err)) return flush_error(target, err);
  return ok_status();
}

Status flush_file_system(const std::filesystem::path& folder) {
  note(FlushRecord::Kind::FileSystem, folder);
  if (const int err = flush_opened(folder, O_DIRECTORY, ::syncfs); err != 0) return flush_error(folder, err);
  return ok_status();
}

Status flush_files(const std::vector<std::filesystem::path>& files) {
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::optional<std::pair<size_t, int>> first_failure;
  // Each index is handed to exactly one thread, and a failure does not stop the rest; the lowest
  // failed index wins, whatever order the threads finish in.
  const auto flush_some = [&] {
    for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
      note(FlushRecord::Kind::File, files[i]);
      if (const int err = flush_opened(files[i], 0, ::fsync); err != 0) {
        std::lock_guard lock(failure_mutex);
        if (!first_failure || i < first_failure->first) first_failure.emplace(i, err);
      }
    }
  };
  // Counts the calling thread, so 12 files get up to 3 helpers; one file or none gets no helper.
  const size_t threads = std::min(files.size(), kMaxFlushThreads);
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(flush_some);
    } catch (const std::system_error&) {
      break;  // this thread flushes what the others do not
    }
  }
  flush_some();
  for (std::thread& helper : helpers) helper.join();
  if (first_failure) return flush_error(files[first_failure->first], first_failure->second);
  return ok_status();
}

Status create_folders_durably(const std::filesystem::path& folder) {
  // The missing folders, the deepest first.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = folder;
  if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();  // a trailing separator
  while (!at.empty()) {
    struct stat st;
    if (::stat(at.c_str(), &st) == 0) {
      // As mkdir words it: a file in the folder's own place exists, one above it is no folder.
      if (S_ISDIR(st.st_mode)) break;
      if (missing.empty()) return file_step_errno(creating_step(at), EEXIST);
      return file_step_errno(creating_step(missing.back()), ENOTDIR);
    }
    // A path below a file ends here: stat gives ENOTDIR for "file/sub", which is then the folder
    // named in the error.
    if (errno != ENOENT) return file_step_errno(creating_step(at));
    missing.push_back(at);
    const std::filesystem::path parent = at.parent_path();
    // The root is its own parent, so the walk must end here.
    if (parent == at) break;
    at = parent;
  }
  // Parents first, since mkdir needs the folder above to exist. For a/b/c with only a there, b is
  // made and a flushed, then c is made and b flushed.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is tolerated for a folder that appeared after the stat above; the folder holding it
    // is still flushed.
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return file_step_errno(creating_step(*it));
    CV_TRY_STATUS(flush_folder(it->parent_path()));
  }
  return ok_status();
}

}  // namespace corvanel
