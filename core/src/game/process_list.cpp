#include "game/process_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <mutex>
#include <optional>

#include "game/test_overrides.h"
#include "platform/dir_listing.h"
#include "util/text.h"

namespace corvanel {
namespace {

// argv[0] of a real program is far shorter; the cap keeps a huge command line from being loaded.
constexpr size_t kMaxCmdlineBytes = 64 * 1024;
constexpr size_t kMaxCommBytes = 256;

std::mutex fake_mutex;
std::optional<std::vector<std::string>> fake_names;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The first `max` bytes of a /proc file (empty when it cannot be read). Cutting a longer file only
// drops arguments after argv[0].
std::string read_prefix(const std::filesystem::path& path, size_t max) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out(max, '\0');
  size_t got = 0;
  while (got < max) {
    const ssize_t n = ::read(fd, out.data() + got, max - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

}  // namespace

std::string process_name_from(std::string_view cmdline, std::string_view comm) {
  std::string_view argv0 = cmdline.substr(0, cmdline.find('\0'));
  const size_t cut = argv0.find_last_of("/\\");
  if (cut != std::string_view::npos) argv0.remove_prefix(cut + 1);
  if (!argv0.empty()) return utf8_lossy(argv0);
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.remove_suffix(1);
  return utf8_lossy(comm);
}

std::vector<std::string> process_names_in(const std::filesystem::path& proc_root) {
  std::vector<std::string> out;
  auto listing = list_dir(proc_root);
  if (!listing.ok()) return out;
  for (const std::string& entry : listing->names) {
    if (!all_digits(entry)) continue;
    const std::filesystem::path dir = proc_root / entry;
    // Kernel threads and zombies have an empty command line; comm names them.
    std::string name = process_name_from(read_prefix(dir / "cmdline", kMaxCmdlineBytes), {});
    if (name.empty()) name = process_name_from({}, read_prefix(dir / "comm", kMaxCommBytes));
    if (!name.empty()) out.push_back(std::move(name));  // empty: the process is gone
  }
  return out;
}

std::vector<std::string> process_names() {
  {
    std::lock_guard<std::mutex> lock(fake_mutex);
    if (fake_names) return *fake_names;
  }
  return process_names_in("/proc");
}

ScopedProcessList::ScopedProcessList(std::vector<std::string> names) {
  std::lock_guard<std::mutex> lock(fake_mutex);
  fake_names = std::move(names);
}

ScopedProcessList::~ScopedProcessList() {
  std::lock_guard<std::mutex> lock(fake_mutex);
  fake_names.reset();
}

}  // namespace corvanel
