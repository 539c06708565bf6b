/*
 * Moves the process into a mount namespace and makes, remounts or detaches mounts there. The
 * functions that create a mount enter a namespace themselves, while remount_read_only and
 * detach_mounts_under act in whichever one the process is already in. Entering is not remembered,
 * so each call makes a further namespace that starts with a copy of the current mounts.
 */
#include "testing/private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace corvanel::testing {
namespace {

bool write_id_map(const char* file, const std::string& line) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel takes an id map in a single write, so a short write counts as failure and is not
  // continued.
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash as octal escapes.
std::string unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // In "/tmp/my\040dir" the backslash is at 7, "040" read as octal is 32, a space, and the loop
    // goes on at 11 with "d".
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

std::string enter_private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right to make a mount namespace, one of a user namespace of our own may do.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // The ids are read before this call, since afterwards they show as the overflow id until the
    // maps are written. CLONE_NEWUSER is refused in a process with several threads, so this has to
    // run before others start.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // Without privileges, the kernel accepts a gid_map only once setgroups is denied.
    write_id_map("/proc/self/setgroups", "deny");
    // Maps a single id: "0 1000 1" makes outside user 1000 appear as 0 inside.
    if (!write_id_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_id_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "cannot map ids in a user namespace";
    }
  }
  // A new namespace can inherit shared propagation, which would carry later mounts back to the one
  // it was copied from.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making mounts private: ") + std::strerror(errno);
  }
  return "";
}

std::string mount_small_tmpfs(const std::filesystem::path& dir, const char* size) {
  if (std::string why = enter_private_mounts(); !why.empty()) return why;
  const std::string options = std::string("size=") + size;
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

std::string remount_read_only(const std::filesystem::path& dir) {
  // Without MS_BIND this changes the file system itself, so it turns read-only wherever it is
  // mounted.
  if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return std::string("remount read-only: ") + std::strerror(errno);
  }
  return "";
}

std::string bind_mount(const std::filesystem::path& source, const std::filesystem::path& at) {
  if (std::string why = enter_private_mounts(); !why.empty()) return why;
  if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return std::string("bind mount: ") + std::strerror(errno);
  }
  return "";
}

std::string bind_mount_read_only(const std::filesystem::path& source, const std::filesystem::path& at) {
  // Two steps are needed because the call that creates a bind mount ignores MS_RDONLY.
  if (std::string why = bind_mount(source, at); !why.empty()) return why;
  // With MS_BIND the remount changes this mount's flags only, never the file system's own.
  if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return std::string("remount the bind mount read-only: ") + std::strerror(errno);
  }
  return "";
}

void detach_mounts_under(const std::filesystem::path& folder) {
  std::error_code ec;
  // The kernel lists mount points with symbolic links resolved, so the folder must be resolved too
  // before comparing.
  const std::filesystem::path root = std::filesystem::weakly_canonical(folder, ec);
  std::ifstream mounts("/proc/self/mountinfo");
  std::vector<std::filesystem::path> points;
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, mounted_root, point;
    if (!(fields >> id >> parent >> device >> mounted_root >> point)) continue;
    const std::filesystem::path at = unescaped(point);
    // Compares whole path components: /tmp/a matches /tmp/a/b but not /tmp/ab, as a text prefix
    // would.
    const auto [end, rest] = std::mismatch(root.begin(), root.end(), at.begin(), at.end());
    if (end == root.end()) points.push_back(at);
  }
  // The innermost first, as they were mounted last.
  for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
}

}  // namespace corvanel::testing
