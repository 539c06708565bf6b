#include "vault/verified_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/folder_tree.h"
#include "platform/owned_fd.h"
#include "platform/tree_open.h"
#include "platform/tree_walk.h"
#include "util/durability.h"
#include "util/file_attributes.h"
#include "util/file_steps.h"

namespace corvanel {
namespace {

constexpr size_t kCopyChunk = size_t{1} << 30;     // per kernel call; the kernel caps it anyway
constexpr size_t kFallbackBuffer = size_t{1} << 20;

bool no_fast_path(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EPERM ||
         err == ETXTBSY;
}

// Plain read/write from the current offsets; returns the bytes written or an errno.
int copy_by_read_write(int in, int out, uint64_t& copied) {
  std::unique_ptr<char[]> buf(new char[kFallbackBuffer]);
  for (;;) {
    const ssize_t n = ::read(in, buf.get(), kFallbackBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      const ssize_t w = ::write(out, buf.get() + done, static_cast<size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += static_cast<size_t>(w);
    }
    copied += static_cast<uint64_t>(n);
  }
}

// Copies the whole content of `in` to `out` (both at offset 0): copy_file_range (which may share
// extents or copy inside the kernel), then sendfile, then read/write. Returns 0 or an errno.
int copy_content(int in, int out, uint64_t& copied) {
  copied = 0;
  bool first = true;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n > 0) {
      copied += static_cast<uint64_t>(n);
      first = false;
      continue;
    }
    if (n == 0) {
      // Some file systems answer 0 for files whose size they do not know; read those plainly.
      if (first) break;
      return 0;
    }
    if (errno == EINTR) continue;
    if (!first || !no_fast_path(errno)) return errno;
    for (;;) {
      const ssize_t s = ::sendfile(out, in, nullptr, kCopyChunk);
      if (s > 0) {
        copied += static_cast<uint64_t>(s);
        first = false;
        continue;
      }
      if (s == 0) {
        if (first) break;
        return 0;
      }
      if (errno == EINTR) continue;
      if (!first || !no_fast_path(errno)) return errno;
      break;
    }
    break;
  }
  return copy_by_read_write(in, out, copied);
}

}  // namespace

Result<uint64_t> copy_one_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  OwnedFd in(open_tree_file_for_reading(from));
  if (in.get() < 0) return Error::from_errno(errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return Error::from_errno(errno);
  const mode_t mode = (st.st_mode & 0777) | S_IRUSR | S_IWUSR;
  OwnedFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (out.get() < 0) return Error::from_errno(errno);
  if (const int err = set_mode_where_held(out.get(), mode); err != 0) return Error::from_errno(err);
  uint64_t copied = 0;
  if (const int err = copy_content(in.get(), out.get(), copied); err != 0) return Error::from_errno(err);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (const int err = set_times_where_held(out.get(), times); err != 0) return Error::from_errno(err);
  // Start writing this file back now, so the flush at the end of the copy has little left to do.
  ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (const int err = out.close(); err != 0) return Error::from_errno(err);
  return copied;
}

namespace {

// Copies the files of one tree on a few threads, so that many small files and the kernel's copy
// of large ones overlap. The queue is bounded, so memory stays small whatever the tree's size. When
// copies fail, the failure of the file earliest in walk order is the one reported, as a one-by-one
// copy would. `on_file` is called on the thread that adds the files, once per copied file.
class ParallelFileCopier {
 public:
  explicit ParallelFileCopier(const std::function<void(uint64_t)>& on_file) : on_file_(on_file) {
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxCopyThreads);
    for (size_t i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // go on with the threads that started; with none, add() copies on this thread
      }
    }
  }
  ~ParallelFileCopier() { stop_workers(); }
  ParallelFileCopier(const ParallelFileCopier&) = delete;
  ParallelFileCopier& operator=(const ParallelFileCopier&) = delete;

  // Queues one file; false once a copy has failed, when the walk should stop.
  bool add(std::filesystem::path from, std::filesystem::path to) {
    if (workers_.empty()) return copy_here(from, to);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return queue_.size() < kMaxQueued || failure_; });
      if (failure_) return false;
      queue_.push_back(Job{next_index_++, std::move(from), std::move(to)});
    }
    work_.notify_one();
    report();
    return true;
  }

  // The files written so far; complete once finish() has returned.
  const std::vector<std::filesystem::path>& written() const { return written_; }

  // Waits for every queued copy; the counts of what was copied, or the first failure.
  Result<FileCounts> finish() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      closed_ = true;
    }
    work_.notify_all();
    for (;;) {
      report();
      std::unique_lock<std::mutex> lock(mutex_);
      if (finished_ == next_index_ && queue_.empty()) break;
      if (reported_ == copied_.files) done_.wait(lock);
    }
    stop_workers();
    report();
    if (failure_) return failure_->error;
    return copied_;
  }

 private:
  static constexpr size_t kMaxCopyThreads = 4;
  static constexpr size_t kMaxQueued = 64;

  struct Job {
    uint64_t index;
    std::filesystem::path from;
    std::filesystem::path to;
  };
  struct Failure {
    uint64_t index;
    Error error;
  };

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return !queue_.empty() || closed_ || failure_; });
        if (queue_.empty() || failure_) {
          if (closed_ || failure_) {
            // What is still queued is dropped once a copy failed.
            finished_ += queue_.size();
            queue_.clear();
            done_.notify_all();
            room_.notify_all();
            return;
          }
          continue;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      Result<uint64_t> bytes = copy_one_file(job.from, job.to);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes.ok()) {
          copied_.files += 1;
          copied_.bytes += *bytes;
          written_.push_back(std::move(job.to));
        } else if (!failure_ || job.index < failure_->index) {
          failure_ = Failure{job.index, std::move(bytes).error().context(copying_step(job.from))};
        }
        ++finished_;
      }
      done_.notify_all();
      if (!bytes.ok()) {
        work_.notify_all();
        room_.notify_all();
      }
    }
  }

  // The copy when no thread could be started: one file at a time on the adding thread.
  bool copy_here(const std::filesystem::path& from, const std::filesystem::path& to) {
    Result<uint64_t> bytes = copy_one_file(from, to);
    const bool copied = bytes.ok();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++next_index_;
      ++finished_;
      if (copied) {
        copied_.files += 1;
        copied_.bytes += *bytes;
        written_.push_back(to);
      } else {
        failure_ = Failure{next_index_ - 1, std::move(bytes).error().context(copying_step(from))};
      }
    }
    report();
    return copied;
  }

  // Tells on_file about the files copied since the last call, outside the lock.
  void report() {
    if (!on_file_) return;
    uint64_t files;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      files = copied_.files;
    }
    while (reported_ < files) on_file_(++reported_);
  }

  void stop_workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) {
      if (t.joinable()) t.join();
    }
  }

  const std::function<void(uint64_t)>& on_file_;
  std::mutex mutex_;
  std::condition_variable work_;  // a job was queued, or the copier closed
  std::condition_variable room_;  // the queue has room
  std::condition_variable done_;  // a copy finished
  std::deque<Job> queue_;
  std::optional<Failure> failure_;
  FileCounts copied_;
  std::vector<std::filesystem::path> written_;
  uint64_t next_index_ = 0;
  uint64_t finished_ = 0;
  uint64_t reported_ = 0;  // only touched by the adding thread
  bool closed_ = false;
  std::vector<std::thread> workers_;
};

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return file_step_error(creating_step(folder), ec);
  return {};
}

}  // namespace

Result<FileCounts> copy_verified(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 const std::function<void(uint64_t)>& on_file) {
  if (path_is_within(destination, source)) {
    return Error("cannot copy " + display_path(source) + " into a folder inside itself (" +
                 display_path(destination) + ")");
  }
  // The destination and any parent made for it stay in their folders once made.
  CV_TRY_STATUS(create_folders_durably(destination));

  // The walk creates the folders in order and hands the files to the copier; a failed copy ends
  // the walk early.
  ParallelFileCopier copier(on_file);
  std::vector<std::filesystem::path> folders{destination};
  const Error copy_failed("a file copy failed");
  Status walked = walk_tree(source, WalkErrors::Stop, [&](const WalkEntry& e) -> Status {
    const std::filesystem::path target = e.relative.empty() ? destination : destination / e.relative;
    switch (e.kind) {
      case EntryKind::Folder:
        if (!e.relative.empty()) {
          CV_TRY_STATUS(create_folders(target));
          folders.push_back(target);
        }
        return {};
      case EntryKind::RegularFile:
        if (!e.relative.empty()) CV_TRY_STATUS(create_folders(target.parent_path()));
        if (!copier.add(e.path, target)) return copy_failed;
        return {};
      case EntryKind::Link:
      case EntryKind::Other:
        return {};
    }
    return {};
  });
  // Every file handed over lies before the point where the walk stopped, so a failed copy is the
  // earlier failure and is the one reported.
  Result<FileCounts> result = copier.finish();
  if (!result.ok()) return result;
  if (!walked.ok()) return std::move(walked).error();
  const FileCounts copied = *result;

  // On disk before the caller removes or replaces the original: the copy's own files and folders,
  // not everything else waiting to be written on that disk.
  CV_TRY_STATUS(flush_files(copier.written()));
  for (const std::filesystem::path& folder : folders) CV_TRY_STATUS(flush_folder(folder));
  const FileCounts found = count_files_and_bytes(destination);
  if (found != copied) {
    return Error("copy verification failed: wrote " + std::to_string(copied.files) + " files/" +
                 std::to_string(copied.bytes) + " bytes, destination has " + std::to_string(found.files) +
                 " files/" + std::to_string(found.bytes) + " bytes");
  }
  return copied;
}

}  // namespace corvanel
