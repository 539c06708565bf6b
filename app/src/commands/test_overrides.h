// Test-only override of the vault move: removals that fail as a permission error would (the
// suite runs as root, who may remove anything). Product code never includes this header.
#pragma once

#include <filesystem>

namespace corvanel {

// While alive, removing `path` during a move fails with a permission error. Not nestable; for tests
// only (the suite runs as root, who may remove anything).
class ScopedFailingRemoval {
 public:
  explicit ScopedFailingRemoval(std::filesystem::path path);
  ~ScopedFailingRemoval();
  ScopedFailingRemoval(const ScopedFailingRemoval&) = delete;
  ScopedFailingRemoval& operator=(const ScopedFailingRemoval&) = delete;
};

}  // namespace corvanel
