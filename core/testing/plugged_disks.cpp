#include "testing/plugged_disks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "testing/private_mounts.h"

namespace corvanel::testing {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr off_t kImageBytes = 32 << 20;
constexpr int kNotFound = 127;  // the exit status of a child whose program could not be started

// Starts `args` as a child with /dev/null for its input and `output` (or /dev/null) for the rest.
// The child is killed when this process dies, so no driver outlives a test that crashed.
pid_t start_child(const std::vector<std::string>& args, int output = -1) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(output >= 0 ? output : null, 1);
  ::dup2(output >= 0 ? output : null, 2);
  ::execvp(argv[0], argv.data());
  ::_exit(kNotFound);
}

int exit_status_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `args` to its end: its exit status, with what it wrote in `out`.
int run_program(const std::vector<std::string>& args, std::string& out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = start_child(args, fds[1]);
  ::close(fds[1]);
  out.clear();
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return pid < 0 ? -1 : exit_status_of(pid);
}

// The reason `args` failed, or the empty text.
std::string run_step(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::string text;
  const int status = run_program(args, text);
  if (out) *out = text;
  if (status == 0) return "";
  if (status == kNotFound) return args[0] + " is not installed";
  return args[0] + " failed (" + std::to_string(status) + "): " + text;
}

bool is_mounted_at(const fs::path& at) {
  struct stat own, parent;
  return ::stat(at.c_str(), &own) == 0 && ::stat((at / "..").c_str(), &parent) == 0 && own.st_dev != parent.st_dev;
}

// Waits for the driver to mount its file system at `at`; the reason when it ended first or took
// too long.
std::string wait_for_mount(pid_t driver, const fs::path& at, const std::string& name) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!is_mounted_at(at)) {
    int status = 0;
    if (::waitpid(driver, &status, WNOHANG) == driver) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == kNotFound) return name + " is not installed";
      return name + " ended without mounting (" + std::to_string(status) + ")";
    }
    if (Clock::now() > deadline) return name + " did not mount in time";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// Unmounts `at` and waits for its driver to end, killing it when it lingers.
void unplug(const fs::path& at, pid_t driver) {
  ::umount2(at.c_str(), MNT_DETACH);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(driver, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(driver, SIGKILL);
      (void)exit_status_of(driver);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A blank image of kImageBytes formatted for `kind`; the reason when it cannot be made.
std::string make_image(DiskKind kind, const fs::path& image) {
  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, kImageBytes) != 0) return std::string("making the image: ") + std::strerror(errno);
  ::close(fd);
  if (kind == DiskKind::Ntfs) return run_step({"mkntfs", "-F", "-Q", "-q", image.string()});
  if (kind == DiskKind::Exfat) return run_step({"mkfs.exfat", image.string()});
  return run_step({"mkfs.vfat", image.string()});
}

// Attaches `image` to a free loop device: its name, or the empty text with `why` set. A test
// beside this one may take the device found free before it is attached, so it is tried again.
std::string attach_loop_device(const fs::path& image, std::string& why) {
  if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
    why = "no loop devices here";
    return "";
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string device;
    why = run_step({"losetup", "-f", "--show", image.string()}, &device);
    if (why.empty()) return device;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

void detach_loop_device(const std::string& device) {
  std::string ignored;
  if (!device.empty()) (void)run_program({"losetup", "-d", device}, ignored);
}

std::vector<std::string> driver_command(DiskKind kind, const std::string& source, const fs::path& at) {
  switch (kind) {
    case DiskKind::Bindfs: return {"bindfs", "-f", source, at.string()};
    case DiskKind::Ntfs: return {"ntfs-3g", "-o", "no_detach", source, at.string()};
    // Its debug mode is the one that keeps it in the foreground; what it prints goes nowhere.
    case DiskKind::Exfat: return {"mount.exfat-fuse", "-d", source, at.string()};
    case DiskKind::Fat: return {"fusefat", "-f", "-o", "rw+", source, at.string()};
  }
  return {};
}

}  // namespace

const char* disk_kind_name(DiskKind kind) {
  switch (kind) {
    case DiskKind::Bindfs: return "bindfs";
    case DiskKind::Ntfs: return "ntfs-3g";
    case DiskKind::Exfat: return "exfat-fuse";
    case DiskKind::Fat: return "fusefat";
  }
  return "";
}

std::unique_ptr<PluggedDisk> PluggedDisk::plug(DiskKind kind, const fs::path& at, const fs::path& scratch,
                                               std::string& why) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why = "no /dev/fuse here";
    return nullptr;
  }
  if (why = enter_private_mounts(); !why.empty()) return nullptr;
  std::string source;
  std::string loop_device;
  if (kind == DiskKind::Bindfs) {
    source = (scratch / "bindfs-backing").string();
    fs::create_directories(source);
  } else {
    const fs::path image = scratch / (std::string(disk_kind_name(kind)) + ".img");
    if (why = make_image(kind, image); !why.empty()) return nullptr;
    loop_device = attach_loop_device(image, why);
    if (loop_device.empty()) return nullptr;
    source = loop_device;
  }
  const pid_t driver = start_child(driver_command(kind, source, at));
  if (driver < 0) why = std::string("fork: ") + std::strerror(errno);
  if (why.empty()) why = wait_for_mount(driver, at, disk_kind_name(kind));
  if (!why.empty()) {
    if (driver > 0) unplug(at, driver);
    detach_loop_device(loop_device);
    return nullptr;
  }
  return std::unique_ptr<PluggedDisk>(new PluggedDisk(at, driver, std::move(loop_device)));
}

PluggedDisk::~PluggedDisk() {
  unplug(at_, driver_);
  detach_loop_device(loop_device_);
}

}  // namespace corvanel::testing
