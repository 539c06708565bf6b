#include "util/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

int flush_open_file(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

Status flush_file(const std::filesystem::path& path) {
  if (const int err = flush_opened(path, 0, ::fsync); err != 0) return Error::from_errno(err);
  return ok_status();
}

void flush_folder(const std::filesystem::path& folder) {
  (void)flush_opened(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY, ::fsync);
}

void flush_file_system(const std::filesystem::path& folder) {
  (void)flush_opened(folder, O_DIRECTORY, ::syncfs);
}

}  // namespace corvanel
