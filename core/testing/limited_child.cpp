/*
 * Forks, lets the child limit itself before it calls the body, and turns the wait status collected
 * by the parent into a ChildOutcome. Because the limits are set after the fork, the parent's own
 * stay as they were.
 */
#include "testing/limited_child.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvanel::testing {
namespace {

// The child's address space now, from /proc/self/statm (pages); 0 when it cannot be read.
uint64_t current_address_space() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0;
  const int got = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  // The first field counts pages, so 1000 pages of 4096 bytes give 4096000.
  return got == 1 ? pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

std::string ChildOutcome::describe() const {
  if (exited) return "exited with " + std::to_string(code);
  return "ended by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
}

ChildOutcome run_in_limited_child(const std::function<int()>& body, ChildLimits limits) {
  // Unwritten stdio text would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return ChildOutcome{};
  if (pid == 0) {
    if (limits.extra_address_space > 0) {
      // Threads share one heap, so the cap meets what is allocated rather than the 64 MiB each
      // new heap reserves up front.
      ::mallopt(M_ARENA_MAX, 1);
      // RLIMIT_AS bounds the total, so what the child already holds is added to the allowance.
      const uint64_t cap = current_address_space() + limits.extra_address_space;
      const rlimit limit{cap, cap};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    // SIGXCPU comes at the soft limit and SIGKILL a second later if the child survives it: 10
    // gives 10 and 11, with the alarm at 100 seconds.
    const rlimit cpu{limits.seconds, limits.seconds + 1};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) ::_exit(125);
    ::alarm(std::max(60u, limits.seconds * 10));
    const int code = body();
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ChildOutcome{};
  }
  ChildOutcome out;
  if (WIFEXITED(status)) {
    out.exited = true;
    out.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.signal = WTERMSIG(status);
  }
  return out;
}

bool address_space_caps_work() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Clang answers through __has_feature, asked in a nested #if because a preprocessor without it
  // could not parse the call.
  return false;
#endif
#endif
  return true;
}

}  // namespace corvanel::testing
