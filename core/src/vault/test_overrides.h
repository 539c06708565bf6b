// Test-only override of the world swap: swaps behave as on a file system without the atomic
// exchange. Product code never includes this header.
#pragma once

namespace corvanel {

// While alive, swaps behave as on a file system without the atomic exchange (for tests).
class ScopedSwapWithoutExchange {
 public:
  ScopedSwapWithoutExchange();
  ~ScopedSwapWithoutExchange();
  ScopedSwapWithoutExchange(const ScopedSwapWithoutExchange&) = delete;
  ScopedSwapWithoutExchange& operator=(const ScopedSwapWithoutExchange&) = delete;
};

}  // namespace corvanel
