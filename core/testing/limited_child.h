// Runs part of a test in a forked child under limits: a cap on the processor time it may use, an
// alarm for a child that blocks without using any, and optionally a cap on the address space it may
// add. A hang or a runaway allocation then fails that one test with a clear outcome instead of
// stalling the suite or exhausting the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvanel::testing {

struct ChildLimits {
  // SIGXCPU ends the child after this much processor time. A child that blocks is ended by SIGALRM
  // after ten times as long in real time (at least a minute), so a busy machine fails nothing.
  unsigned seconds = 10;
  uint64_t extra_address_space = 0;    // bytes beyond what the child holds at the fork; 0: no cap
};

// How the child ended: `code` when it exited, else the signal that ended it.
struct ChildOutcome {
  bool exited = false;
  int code = -1;
  int signal = 0;
  bool passed() const { return exited && code == 0; }
  std::string describe() const;  // "exited with 3", "ended by signal 14 (Alarm clock)"
};

// Forks; the child applies `limits`, runs `body` and exits with its result (0 for success). An
// exception leaving `body` (std::bad_alloc under the cap) aborts the child.
ChildOutcome run_in_limited_child(const std::function<int()>& body, ChildLimits limits);

// False in builds whose sanitizer reserves terabytes of shadow memory, where an address-space cap
// cannot be applied; tests of memory bounds skip there.
bool address_space_caps_work();

}  // namespace corvanel::testing
