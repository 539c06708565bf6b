/*
 * Shares out the indices of one loop through an atomic counter. The calling thread and its helpers
 * run the same take_steps on one LoopRun; each adds its tally under the mutex, and the caller
 * sleeps until the tallies reach the count, then throws the first recorded fault again.
 */
#include "commands/parallel_loop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvanel {
namespace {

// Shared with the helpers, which may start after the run ended and then find no index left.
struct LoopRun {
  size_t count = 0;
  const std::function<void(size_t)>* step = nullptr;  // valid while an index is unfinished
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  size_t done = 0;
  std::exception_ptr fault;
};

void take_steps(LoopRun& run) {
  size_t taken = 0;
  std::exception_ptr fault;
  for (size_t i = run.next.fetch_add(1); i < run.count; i = run.next.fetch_add(1)) {
    try {
      (*run.step)(i);
    } catch (...) {
      if (!fault) fault = std::current_exception();
    }
    ++taken;
  }
  // A helper that got no index has nothing to add, so it leaves without the lock.
  if (taken == 0) return;
  std::lock_guard lock(run.mutex);
  if (fault && !run.fault) run.fault = fault;
  run.done += taken;
  if (run.done == run.count) run.finished.notify_all();
}

}  // namespace

ParallelFor parallel_loop(size_t workers, StartHelper start_helper) {
  return [workers, start_helper = std::move(start_helper)](size_t count, const std::function<void(size_t)>& step) {
    if (count == 0) return;
    auto run = std::make_shared<LoopRun>();
    run->count = count;
    run->step = &step;
    // The caller takes one share: 4 workers and 10 steps give 4 - 1 = 3 helpers. With 0 workers
    // nothing is subtracted, so the unsigned value cannot wrap.
    const size_t helpers = std::min(workers, count) - std::min<size_t>(1, workers);
    for (size_t h = 0; h < helpers; ++h) {
      if (!start_helper([run] { take_steps(*run); })) break;
    }
    take_steps(*run);
    std::unique_lock lock(run->mutex);
    run->finished.wait(lock, [&] { return run->done == run->count; });
    if (run->fault) std::rethrow_exception(run->fault);
  };
}

size_t parallel_loop_workers() {
  // hardware_concurrency may answer 0 when the number is unknown, which becomes 2 here.
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
}

ParallelFor thread_loop() {
  return parallel_loop(parallel_loop_workers(), [](std::function<void()> job) {
    try {
      std::thread(std::move(job)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  });
}

}  // namespace corvanel
