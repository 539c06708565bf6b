// How a caller lets a listing run its independent per-entry steps side by side: the listing hands
// over the number of entries and the step for one entry, and the caller's loop decides which
// threads run them. The listing keeps its own order by writing each step's result to its index.
#pragma once

#include <cstddef>
#include <functional>

namespace corvanel {

// Calls step(i) exactly once for each i below count, on any threads and in any order, and returns
// once every step has returned. step must be safe to run for different indexes at the same time.
using ParallelFor = std::function<void(size_t count, const std::function<void(size_t)>& step)>;

// The plain loop: every step in index order on the calling thread.
inline void one_after_another(size_t count, const std::function<void(size_t)>& step) {
  for (size_t i = 0; i < count; ++i) step(i);
}

}  // namespace corvanel
