// The bridge's asynchronous runtime: a few task workers that run the calls' tasks (decoding,
// bookkeeping, replying: short steps only) and a blocking pool that grows on demand for the
// commands' work, so a quick read never queues behind a long copy or transfer.
//
// Thread-safe. Destroying the runtime waits for nothing: idle threads end, busy ones end after
// their current job, and jobs still queued are dropped (the process is ending).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "bridge/job.h"
#include "platform/parallel_for.h"
#include "util/error.h"

namespace corvanel::bridge {

class TaskRuntime {
 public:
  // `task_workers` threads start at once; blocking threads start when a job finds none idle and
  // end after `blocking_idle` without work.
  explicit TaskRuntime(size_t task_workers = 3, std::chrono::milliseconds blocking_idle = std::chrono::seconds(30));
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues a task step for the task workers.
  void spawn(Job job);
  // Hands a job to the blocking pool, starting a thread for it when none is idle. Fails only when
  // no thread could be started and none is running ("could not start a thread: {}"); the job is
  // then not kept.
  Status spawn_blocking(Job job);

 private:
  struct Shared;
  static void task_worker(std::shared_ptr<Shared> s);
  static void blocking_worker(std::shared_ptr<Shared> s);
  std::shared_ptr<Shared> shared_;
};

// A loop for a work running on `runtime`'s blocking pool that splits into independent steps: its
// helpers are jobs of that pool, at most parallel_loop_workers() threads in all, the work's own
// thread included (commands/parallel_loop.h).
ParallelFor blocking_pool_loop(TaskRuntime& runtime);

}  // namespace corvanel::bridge
