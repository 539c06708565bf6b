// The loop a command's work uses to run its independent steps side by side (the overview's
// per-world reads): the calling thread and a few helpers each take the next index until none is
// left. Who the helpers are is the caller's choice: jobs of the bridge's blocking pool in the
// program, threads of their own elsewhere. A helper that starts late, or never, only means fewer
// hands: the calling thread runs every step nobody else took, so the loop always ends.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/parallel_for.h"

namespace corvanel {

// Starts `job` on some other thread; false when it cannot be started.
using StartHelper = std::function<bool(std::function<void()> job)>;

// A loop with at most `workers` threads running steps at once, the calling thread included; it
// starts at most workers - 1 helpers per run, fewer for fewer steps. A step that throws does not
// stop the others; once all have ended, the first fault is thrown again on the calling thread.
ParallelFor parallel_loop(size_t workers, StartHelper start_helper);

// The workers a loop over file reads uses: the processor's threads, at least 2 and at most 8 (the
// steps mostly wait on the file system, but a small machine is not flooded).
size_t parallel_loop_workers();

// parallel_loop with helpers on threads of their own, for callers without a pool.
ParallelFor thread_loop();

}  // namespace corvanel
