/*
 * Spawns a command with its output on pipes and collects what it wrote and how it ended.
 * start_tool builds the arguments and environment, and hands the pid and the read ends of the
 * pipes over in a ToolProcess. finish_tool reads both pipes until they close, then reaps the
 * child, so each started process needs that call to release its descriptors. A failed start
 * travels the same path: spawn_error becomes the run's err and the status stays -1. A deadline is
 * set at the start but enforced only inside finish_tool.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace corvanel::testing {

namespace {

// The test's environment with `changes` applied (see ToolLaunch::env).
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  // Without a '=' the whole entry is the name, so the changes "HOME" and "HOME=/x" both displace
  // an inherited HOME.
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool changed = false;
    for (const std::string& change : changes) changed = changed || name_of(change) == name_of(entry);
    if (!changed) out.push_back(entry);
  }
  // A bare NAME was already left out above and adds nothing here, which is how it removes the
  // variable.
  for (const std::string& change : changes) {
    if (change.find('=') != std::string::npos) out.push_back(change);
  }
  return out;
}

}  // namespace

ToolProcess start_tool(const std::vector<std::string>& args, const char* stdout_file) {
  ToolLaunch launch;
  launch.stdout_file = stdout_file;
  return start_tool(args, launch);
}

ToolProcess start_tool(const std::vector<std::string>& args, const ToolLaunch& launch) {
  ToolProcess process;
  const char* stdout_file = launch.stdout_file;
  std::vector<std::string> words = launch.wrapper;
  words.push_back(launch.tool.empty() ? std::string(CORVANEL_TOOL_PATH) : launch.tool);
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of words, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these ends out of other children running at the same time; one that
  // inherited a write end would hold back end of file here. The dup2 copies on 1 and 2 do not
  // carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    process.spawn_error = std::string("pipe: ") + std::strerror(errno);
    return process;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With a file named, the child gets no end of out_pipe, so finish_tool reads an empty out.
  if (stdout_file) {
    ::posix_spawn_file_actions_addopen(&actions, 1, stdout_file, O_WRONLY, 0);
  } else {
    ::posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  ::posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> env_entries = child_environment(launch.env);
  std::vector<char*> envp;
  for (std::string& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // Process group 0 means a new group whose id is the child's pid, so a kill of -pid reaches the
  // wrapper and the tool together.
  if (launch.time_limit.count() > 0) {
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    process.deadline = std::chrono::steady_clock::now() + launch.time_limit;
  }
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno. The parent's write ends are closed
  // right after, since finish_tool would otherwise never see end of file.
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    process.spawn_error = std::string("spawning the tool: ") + std::strerror(spawned);
    return process;
  }
  process.pid = pid;
  process.out_fd = out_pipe[0];
  process.err_fd = err_pipe[0];
  return process;
}

ToolRun finish_tool(ToolProcess& process) {
  ToolRun run;
  if (process.pid < 0) {
    run.err = process.spawn_error;
    return run;
  }
  // Both pipes are polled together, because a child blocked on a full stderr pipe would never
  // finish the stdout being read. sinks has the same order as fds.
  std::array<pollfd, 2> fds = {pollfd{process.out_fd, POLLIN, 0}, pollfd{process.err_fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&run.out, &run.err};
  int open_streams = 2;
  // Kills the group at most once: timed_out turns later calls into no-ops and also lifts the limit
  // on poll's wait.
  const auto kill_when_late = [&] {
    if (!process.deadline || run.timed_out || std::chrono::steady_clock::now() < *process.deadline) return;
    ::kill(-process.pid, SIGKILL);
    run.timed_out = true;
  };
  while (open_streams > 0) {
    int wait_ms = -1;
    if (process.deadline && !run.timed_out) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*process.deadline -
                                                                              std::chrono::steady_clock::now());
      // A negative wait would make poll block without limit, so a deadline passed 250 ms ago gives
      // 0, not -250.
      wait_ms = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    kill_when_late();
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, and so does the closing loop below.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int wait_status = 0;
  for (;;) {
    // A child can close its output and run on, so with a deadline the wait is a 2 ms polling loop
    // that can still kill it; without one it simply blocks.
    const pid_t ended = ::waitpid(process.pid, &wait_status, process.deadline ? WNOHANG : 0);
    if (ended == process.pid || (ended < 0 && errno != EINTR)) break;
    if (ended == 0) {
      kill_when_late();
      ::usleep(2000);
    }
  }
  process.pid = -1;
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  // A run killed by SIGKILL, signal 9, reports 137.
  if (WIFSIGNALED(wait_status)) run.status = 128 + WTERMSIG(wait_status);
  return run;
}

ToolRun run_tool(const std::vector<std::string>& args, const char* stdout_file) {
  ToolProcess process = start_tool(args, stdout_file);
  return finish_tool(process);
}

ToolRun run_tool(const std::vector<std::string>& args, const ToolLaunch& launch) {
  ToolProcess process = start_tool(args, launch);
  return finish_tool(process);
}

std::vector<std::string> work_in(const std::filesystem::path& vault, std::vector<std::string> args) {
  // {"delete", "w1"} becomes {"--vault", vault, "work", "delete", "w1"}.
  args.insert(args.begin(), {"--vault", vault.string(), "work"});
  return args;
}

ToolLaunch under_strace(const std::vector<std::string>& options, const std::filesystem::path& log) {
  ToolLaunch launch;
  launch.wrapper = {"strace", "-f", "-qq", "-o", log.string()};
  // The options must come before the tool's path, which start_tool appends, because strace takes
  // its first non-option word as the program to run.
  launch.wrapper.insert(launch.wrapper.end(), options.begin(), options.end());
  launch.time_limit = std::chrono::seconds(60);
  return launch;
}

}  // namespace corvanel::testing
