// One call's task: a coroutine that owns the call (its decoded arguments and its reply), runs on
// the task workers, and waits for blocking work with `co_await run_blocking(call, work)` without
// holding a worker. A fault escaping the task's own steps answers "background task failed: {}".
//
// Bodies name the awaitable before awaiting it (`auto work = run_blocking(...); co_await work;`):
// GCC 12 mishandles a lambda's captures when the awaitable is a temporary of the co_await
// expression itself.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "bridge/command_args.h"
#include "bridge/launcher.h"
#include "bridge/pending_login.h"
#include "bridge/reply.h"
#include "bridge/task_runtime.h"
#include "commands/progress.h"

namespace corvanel::bridge {

// What every call may use; one per dispatcher, alive as long as any of its calls.
struct BridgeServices {
  AppHandle& app;
  Launcher& launcher;
  TaskRuntime& runtime;
  PendingLogin pending;
};

// A call taken over by its task.
struct Invocation {
  std::string name;
  DecodedArgs args;
  Reply reply;
  BridgeServices* services;

  AppHandle& app() { return services->app; }
  PendingLogin& pending() { return services->pending; }
};

// "the task faulted: {what}" for the exception in flight, "the task faulted" without a message.
std::string describe_fault(std::exception_ptr fault);

// The return type of a command body: a coroutine started at once and never awaited by anyone.
class CommandTask {
 public:
  struct promise_type {
    explicit promise_type(Invocation& call) : reply(&call.reply) {}
    CommandTask get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {
      try {
        reply->task_failed(describe_fault(std::current_exception()));
      } catch (...) {
        // Nothing more can be told; the reply's destructor still answers.
      }
    }
    Reply* reply;
  };
};

// The awaitable of run_blocking: the work runs on the blocking pool and the task resumes on a task
// worker with the work's value, or with "background task failed: {}" when the work threw or could
// not be started.
template <typename F>
class BlockingWork {
 public:
  using Value = std::invoke_result_t<F&>;

  BlockingWork(TaskRuntime& runtime, F work) : runtime_(runtime), work_(std::move(work)) {}

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> task) {
    Status started = runtime_.spawn_blocking(Job([this, task, &runtime = runtime_] {
      run();
      runtime.spawn(Job([task] { task.resume(); }));
    }));
    if (started.ok()) return true;
    failure_ = started.error().text();
    return false;
  }

  Result<Value> await_resume() {
    if (value_) return std::move(*value_);
    return Error(std::string(kTaskFailedPrefix) + failure_);
  }

 private:
  void run() {
    try {
      value_.emplace(work_());
    } catch (...) {
      failure_ = describe_fault(std::current_exception());
    }
  }

  TaskRuntime& runtime_;
  F work_;
  std::optional<Value> value_;
  std::string failure_;
};

template <typename F>
BlockingWork<F> run_blocking(Invocation& call, F work) {
  return BlockingWork<F>(call.services->runtime, std::move(work));
}

}  // namespace corvanel::bridge
