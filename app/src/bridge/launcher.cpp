#include "bridge/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "util/text.h"

extern char** environ;

namespace corvanel::bridge {
namespace {

using Clock = std::chrono::steady_clock;

// How much of the child's error stream is kept. Its error stream is a memory file of this size
// that cannot grow: a write past the end fails, so however much the child (or whatever it starts)
// writes, and for however long, it never blocks, never meets a closed pipe, and holds no more.
constexpr off_t kErrorStreamBytes = 64 * 1024;

// Enough for any opener's verdict.
constexpr size_t kMessageLimit = 4096;

// What was seen of the child during the wait.
struct Watch {
  bool ended = false;  // the child itself has ended (and was reaped)
  int status = 0;      // its wait status, when it ended
};

// A file of kErrorStreamBytes in memory, sealed against growing; -1 when one cannot be made.
int make_error_stream() {
  const int fd = memfd_create("opener-errors", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, kErrorStreamBytes) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the child has written so far: the file's shared offset tells how far it got.
std::string written_to(int fd) {
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end <= 0) return {};
  std::string said(static_cast<size_t>(end), '\0');
  const ssize_t n = pread(fd, said.data(), said.size(), 0);
  said.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return said;
}

// Waits until the child ends or the wait is over.
Watch watch_child(pid_t pid, std::chrono::milliseconds wait) {
  Watch watch;
  const Clock::time_point deadline = Clock::now() + wait;
  while (true) {
    const pid_t reaped = waitpid(pid, &watch.status, WNOHANG);
    if (reaped == pid) {
      watch.ended = true;
      break;
    }
    // ECHILD: someone else reaped it, so its outcome is unknown; it is taken as started.
    if (reaped < 0 && errno != EINTR) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left, 10)));
  }
  return watch;
}

// Waits for the child in a detached thread, so it leaves no zombie behind and nobody waits for it.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until the process ends, which harms nothing else.
  }
}

// Passes on what the child said during the wait, as it would have written it here itself.
void pass_on(const std::string& said) {
  const char* bytes = said.data();
  size_t count = said.size();
  while (count > 0) {
    const ssize_t n = write(STDERR_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// The last line the program wrote: xdg-open tells of each browser it tried before its verdict.
std::string last_line(std::string_view said) {
  if (said.size() > kMessageLimit) said.remove_prefix(said.size() - kMessageLimit);
  std::string_view text = trim_white_space(said);
  const size_t end = text.rfind('\n');
  return std::string(end == std::string_view::npos ? text : trim_white_space(text.substr(end + 1)));
}

std::string failure_text(const std::string& program, const Watch& watch, const std::string& said) {
  const std::string message = last_line(utf8_lossy(said));
  if (!message.empty()) return message;
  if (WIFSIGNALED(watch.status)) return program + " was ended by signal " + std::to_string(WTERMSIG(watch.status));
  return program + " exited with status " + std::to_string(WEXITSTATUS(watch.status));
}

class ProcessLauncher : public Launcher {
 public:
  explicit ProcessLauncher(std::chrono::milliseconds wait) : wait_(wait) {}

  Status start(const std::vector<std::string>& argv) override {
    if (argv.empty()) return Error("no program to start");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child's error stream; without one it keeps this program's, and only its exit status
    // tells.
    const int errors = make_error_stream();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
      if (errors >= 0) close(errors);
      return Error::from_errno(err);
    }
    const Watch watch = watch_child(pid, wait_);
    const std::string said = errors >= 0 ? written_to(errors) : std::string();
    if (errors >= 0) close(errors);
    if (!watch.ended) reap_later(pid);
    if (watch.ended && !(WIFEXITED(watch.status) && WEXITSTATUS(watch.status) == 0)) {
      return Error(failure_text(argv[0], watch, said));  // what it said is told in the answer
    }
    pass_on(said);
    return ok_status();
  }

 private:
  std::chrono::milliseconds wait_;
};

}  // namespace

std::unique_ptr<Launcher> make_process_launcher(std::chrono::milliseconds wait) {
  return std::make_unique<ProcessLauncher>(wait);
}

}  // namespace corvanel::bridge
