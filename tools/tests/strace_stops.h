// Stopping the built tool at one system call under strace: whether strace can trace here, and a
// dry run's log (strace -f -o) read call by call, so that a test finds the call it means by what
// the call holds and stops a second run at it. strace counts `when=N` per thread and per syscall,
// so a call is named by its syscall and how many calls of that syscall its thread had made up to it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::testing {

// Whether strace can trace the tool here (it cannot under some sandboxes).
bool strace_can_trace();

struct TracedCall {
  std::string thread;   // the thread's id as the log writes it
  std::string syscall;  // "renameat2"
  std::string line;     // the whole call, an unfinished one joined with its resumption
  int nth = 0;          // the when=N that stops it
};

// Every call of an strace -f -o log, in the order they began.
std::vector<TracedCall> read_traced_calls(const std::filesystem::path& log);

// The first call in `calls` that `wanted` picks.
std::optional<TracedCall> first_call(const std::vector<TracedCall>& calls,
                                     const std::function<bool(const TracedCall&)>& wanted);

// The call its thread made right after the first call that `wanted` picks: where to stop a run
// just after that call took effect (a kill at a call's entry stops it before it runs).
std::optional<TracedCall> call_after(const std::vector<TracedCall>& calls,
                                     const std::function<bool(const TracedCall&)>& wanted);

// Where to stop a run: at a call, or at the next call of its thread, right after it took effect.
struct CallStop {
  std::string what;  // "at {call}" or "right after {call}"
  TracedCall call;
};

// A stop at each call in `calls` that `wanted` picks, and one right after it.
std::vector<CallStop> stops_at_and_right_after(const std::vector<TracedCall>& calls,
                                               const std::function<bool(const TracedCall&)>& wanted);

// In an strace -f -o log, the when=N of the first `syscall` call whose line holds `needle`; 0 when
// there is none.
int nth_call_holding(const std::filesystem::path& log, const std::string& syscall, const std::string& needle);

}  // namespace corvanel::testing
