// Test-only overrides of the vault store: swaps behave as on a file system without the atomic
// exchange. (The log of removals is removal/test_overrides.h's.) Product code never includes this
// header.
#pragma once

#include <filesystem>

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
