#include "util/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/test_overrides.h"

namespace corvanel {
namespace {

// Opens `path` read-only with the extra `flags` and runs `flush` on it; 0 or the errno of a failure.
int flush_opened(const std::filesystem::path& path, int flags, int (*flush)(int)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return errno;
  const int err = flush(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

constexpr size_t kMaxFlushThreads = 4;

// What a ScopedFlushLog records; the atomic keeps the product's flushes free of the lock.
struct FlushLog {
  std::atomic<bool> active{false};
  std::mutex mutex;
  std::vector<FlushRecord> records;
};
FlushLog flush_log;

void note(FlushRecord::Kind kind, const std::filesystem::path& path) {
  if (!flush_log.active.load(std::memory_order_acquire)) return;
  std::lock_guard lock(flush_log.mutex);
  flush_log.records.push_back({kind, path});
}

}  // namespace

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

int flush_open_file(int fd) {
  note(FlushRecord::Kind::File, {});
  return ::fsync(fd) == 0 ? 0 : errno;
}

Status flush_file(const std::filesystem::path& path) {
  note(FlushRecord::Kind::File, path);
  if (const int err = flush_opened(path, 0, ::fsync); err != 0) return Error::from_errno(err);
  return ok_status();
}

void flush_folder(const std::filesystem::path& folder) {
  note(FlushRecord::Kind::Folder, folder);
  (void)flush_opened(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY, ::fsync);
}

void flush_file_system(const std::filesystem::path& folder) {
  note(FlushRecord::Kind::FileSystem, folder);
  (void)flush_opened(folder, O_DIRECTORY, ::syncfs);
}

void flush_files(const std::vector<std::filesystem::path>& files) {
  std::atomic<size_t> next{0};
  const auto flush_some = [&] {
    for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
      note(FlushRecord::Kind::File, files[i]);
      (void)flush_opened(files[i], 0, ::fsync);
    }
  };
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
}

}  // namespace corvanel
