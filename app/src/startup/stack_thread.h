// Runs one piece of work on a thread of its own with a stack of a given size and waits for it:
// how the program builds its shell settings away from the main thread's smaller stack.
#pragma once

#include <cstddef>
#include <functional>

#include "util/error.h"

namespace corvanel {

// Starts a thread with `stack_bytes` of stack running `work`, and joins it. Fails with the
// system's error when the thread cannot be started; `work` has not run then.
Status run_on_stack_thread(size_t stack_bytes, std::function<void()> work);

}  // namespace corvanel
