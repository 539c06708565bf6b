/*
 * Runs jobs on two sets of detached threads that share one state under one mutex: a fixed number
 * of task workers, and blocking workers added when too few are idle. Jobs are taken oldest first
 * and run with the mutex released, so a job may queue others. The destructor sets stopping,
 * empties both queues and wakes the waiting threads; from then on spawn drops its job silently,
 * while spawn_blocking returns an error.
 */
#include "bridge/task_runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "commands/parallel_loop.h"

namespace corvanel::bridge {

// Everything the threads touch; they hold it by shared pointer, so the runtime's owner can go
// away while they finish.
struct TaskRuntime::Shared {
  std::mutex mutex;
  bool stopping = false;

  std::condition_variable task_ready;
  std::deque<Job> tasks;

  std::condition_variable blocking_ready;
  std::deque<Job> blocking;
  // Blocking threads started and not yet ended, busy ones included.
  size_t blocking_alive = 0;
  size_t blocking_idle = 0;
  std::chrono::milliseconds idle_limit{0};
};

TaskRuntime::TaskRuntime(size_t task_workers, std::chrono::milliseconds blocking_idle)
    : shared_(std::make_shared<Shared>()) {
  shared_->idle_limit = blocking_idle;
  for (size_t i = 0; i < task_workers; ++i) std::thread(task_worker, shared_).detach();
}

TaskRuntime::~TaskRuntime() {
  std::deque<Job> dropped_tasks, dropped_blocking;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    dropped_tasks.swap(shared_->tasks);
    dropped_blocking.swap(shared_->blocking);
    shared_->task_ready.notify_all();
    shared_->blocking_ready.notify_all();
  }
  // Destroyed outside the lock: a dropped call's reply may reach back into the shell.
}

void TaskRuntime::spawn(Job job) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopping) return;
  shared_->tasks.push_back(std::move(job));
  shared_->task_ready.notify_one();
}

Status TaskRuntime::spawn_blocking(Job job) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopping) return Error("the runtime is shutting down");
  shared_->blocking.push_back(std::move(job));
  // Compares the whole queue with the idle count, because a notified thread counts as idle until
  // it has the mutex again. With one idle thread, a first job gives 1 <= 1 and wakes it; a second
  // job queued before it wakes gives 2 > 1 and starts a thread.
  if (shared_->blocking.size() <= shared_->blocking_idle) {
    shared_->blocking_ready.notify_one();
    return ok_status();
  }
  try {
    std::thread(blocking_worker, shared_).detach();
    ++shared_->blocking_alive;
  } catch (const std::system_error& e) {
    // A thread already running takes the job once it is free; with none, nothing ever would.
    if (shared_->blocking_alive == 0) {
      // The mutex has been held since the push, so the last job is still this one.
      shared_->blocking.pop_back();
      return Error(std::string("could not start a thread: ") + e.what());
    }
  }
  return ok_status();
}

void TaskRuntime::task_worker(std::shared_ptr<Shared> s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    s->task_ready.wait(lock, [&] { return s->stopping || !s->tasks.empty(); });
    if (s->stopping) return;
    Job job = std::move(s->tasks.front());
    s->tasks.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void TaskRuntime::blocking_worker(std::shared_ptr<Shared> s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    ++s->blocking_idle;
    // False only when the limit passed with the queue still empty and no stop; a job that arrives
    // just at the timeout is still run.
    bool woken = s->blocking_ready.wait_for(lock, s->idle_limit, [&] { return s->stopping || !s->blocking.empty(); });
    --s->blocking_idle;
    if (s->stopping || !woken) {
      --s->blocking_alive;
      return;
    }
    Job job = std::move(s->blocking.front());
    s->blocking.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

ParallelFor blocking_pool_loop(TaskRuntime& runtime) {
  // Holds the runtime by reference, so the loop must not outlive it. A false answer tells the loop
  // that this helper was not queued.
  return parallel_loop(parallel_loop_workers(), [&runtime](std::function<void()> job) {
    return runtime.spawn_blocking(Job(std::move(job))).ok();
  });
}

}  // namespace corvanel::bridge
