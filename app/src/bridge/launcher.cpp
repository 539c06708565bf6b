#include "bridge/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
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

// Enough for any opener's complaint; more of it within the wait is dropped.
constexpr size_t kMessageLimit = 4096;

// What was seen of the child during the wait.
struct Watch {
  std::string said;      // the start of what it wrote on its error stream
  bool pipe_ended = false;  // every writer of the pipe has closed it
  bool ended = false;       // the child itself has ended (and was reaped)
  int status = 0;           // its wait status, when it ended
};

void keep(Watch& watch, const char* bytes, size_t count) {
  const size_t room = kMessageLimit - std::min(kMessageLimit, watch.said.size());
  watch.said.append(bytes, std::min(room, count));
}

// Reads what is in the pipe now, without waiting for more.
void read_available(int fd, Watch& watch) {
  char buffer[4096];
  while (!watch.pipe_ended) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      keep(watch, buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      watch.pipe_ended = true;
    } else if (errno != EINTR) {
      return;  // EAGAIN: nothing more for now
    }
  }
}

// Waits until the child ends or the wait is over, reading its error stream meanwhile so that a
// talkative child never blocks on a full pipe.
Watch watch_child(pid_t pid, int fd, std::chrono::milliseconds wait) {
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
    if (watch.pipe_ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left, 10)));
      continue;
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::min<long>(left, 10))) > 0) read_available(fd, watch);
  }
  // All the child wrote before it ended is in the pipe by now.
  if (watch.ended) read_available(fd, watch);
  return watch;
}

// Copies `said` and whatever still comes through the pipe to the program's own error stream, as
// the child would have written it there itself, until every writer has closed the pipe; then
// reaps `pid` unless it is 0. A closed error stream stops the copying but not the draining, so
// the writers never block or get SIGPIPE.
void copy_on(std::string said, int fd, bool pipe_ended, pid_t pid) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  bool copying = true;
  auto copy = [&copying](const char* bytes, size_t count) {
    while (copying && count > 0) {
      const ssize_t n = write(STDERR_FILENO, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) copying = false;
      if (n > 0) {
        bytes += n;
        count -= static_cast<size_t>(n);
      }
    }
  };
  copy(said.data(), said.size());
  if (!pipe_ended) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
      if (n > 0) copy(buffer, static_cast<size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
  }
  close(fd);
  if (pid > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Leaves the rest to a thread of its own, so nobody waits for the child.
void hand_over(Watch watch, int fd, pid_t pid) {
  const pid_t to_reap = watch.ended ? 0 : pid;
  if (watch.said.empty() && watch.pipe_ended && to_reap == 0) {
    close(fd);
    return;
  }
  try {
    std::thread(copy_on, std::move(watch.said), fd, watch.pipe_ended, to_reap).detach();
  } catch (const std::system_error&) {
    // Without a thread the child's later output is lost and it stays a zombie until the process
    // ends, which harms nothing else.
    close(fd);
  }
}

// The last line the program wrote: xdg-open tells of each browser it tried before its verdict.
std::string last_line(std::string_view said) {
  std::string_view text = trim_white_space(said);
  const size_t end = text.rfind('\n');
  return std::string(end == std::string_view::npos ? text : trim_white_space(text.substr(end + 1)));
}

std::string failure_text(const std::string& program, const Watch& watch) {
  const std::string message = last_line(utf8_lossy(watch.said));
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
    // Both ends close on exec, so no other child holds the pipe open; the child's copy of the
    // write end becomes its error stream, and stays blocking as programs expect of it.
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return Error::from_errno(errno);
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (err != 0) {
      close(pipe_fds[0]);
      return Error::from_errno(err);
    }
    Watch watch = watch_child(pid, pipe_fds[0], wait_);
    const bool failed = watch.ended && !(WIFEXITED(watch.status) && WEXITSTATUS(watch.status) == 0);
    if (failed) {
      std::string text = failure_text(argv[0], watch);
      watch.said.clear();  // told in the answer instead
      hand_over(std::move(watch), pipe_fds[0], pid);
      return Error(std::move(text));
    }
    hand_over(std::move(watch), pipe_fds[0], pid);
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
