#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "util/durability.h"
#include "util/file_attributes.h"
#include "util/text.h"

namespace corvanel {
namespace {

std::atomic<uint64_t> temp_counter{0};

Status write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Result<int> open_regular_file(const std::filesystem::path& path) {
  // Opened without blocking and checked on the open file, so a FIFO or a device put where a
  // world's or the application's file belongs cannot stall or feed the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error::from_errno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Error::from_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A folder reads as it always did ("Is a directory").
    if (S_ISDIR(st.st_mode)) return Error::from_errno(EISDIR);
    return Error("not a regular file");
  }
  return fd;
}

Result<std::string> read_open_file(int fd, uint64_t max_bytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) return out;
    if (out.size() + static_cast<uint64_t>(n) > max_bytes) {
      return Error("file is larger than " + std::to_string(max_bytes) + " bytes");
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

Result<std::string> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes) {
  CV_TRY_ASSIGN(const int fd, open_regular_file(path));
  Result<std::string> out = read_open_file(fd, max_bytes);
  ::close(fd);
  return out;
}

std::filesystem::path unique_temp_path(const std::filesystem::path& target, std::string_view suffix) {
  const std::string tail = "." + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1)) +
                           std::string(suffix);
  const std::string name = target.filename().string();
  const size_t room = NAME_MAX > tail.size() + 1 ? NAME_MAX - tail.size() - 1 : 0;
  const std::string temp_name = "." + std::string(utf8_prefix(name, room)) + tail;
  const std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(temp_name) : folder / temp_name;
}

namespace {

// How strictly a written file's mode must hold.
enum class ModeRule { WhereHeld, Exact };

Status write_with_mode(const std::filesystem::path& target, std::string_view bytes, mode_t mode, ModeRule rule) {
  const std::filesystem::path folder = target.parent_path();
  const std::filesystem::path temp = unique_temp_path(target, ".tmp");

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Error::from_errno(errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Error::from_errno(err);
  };
  // The mode given to open() is filtered by the umask; secrets must end up exactly at `mode`.
  const int mode_err = rule == ModeRule::Exact ? (::fchmod(fd, mode) == 0 ? 0 : errno) : set_mode_where_held(fd, mode);
  if (mode_err != 0) return fail(mode_err);
  if (Status st = write_all(fd, bytes); !st.ok()) {
    ::close(fd);
    ::unlink(temp.c_str());
    return st;
  }
  if (Status flushed = flush_open_file(fd, target); !flushed.ok()) return fail(flushed.error().os_error());
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Error::from_errno(err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Error::from_errno(err);
  }
  // The rename itself must be on disk too; callers name the file, so only the system's error here.
  if (Status flushed = flush_folder(folder); !flushed.ok()) return Error::from_errno(flushed.error().os_error());
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  return write_with_mode(target, bytes, mode, ModeRule::WhereHeld);
}

Status write_private_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  return write_with_mode(target, bytes, 0600, ModeRule::Exact);
}

}  // namespace corvanel
