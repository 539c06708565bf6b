// Test-only override of the process list, so nothing that checks for the game depends on what
// runs on the machine. Product code never includes this header.
#pragma once

#include <string>
#include <vector>

namespace corvanel {

// While alive, process_names() answers `names` instead of looking at /proc. Not nestable; meant for
// tests, which set it before the code under test runs.
class ScopedProcessList {
 public:
  explicit ScopedProcessList(std::vector<std::string> names);
  ~ScopedProcessList();
  ScopedProcessList(const ScopedProcessList&) = delete;
  ScopedProcessList& operator=(const ScopedProcessList&) = delete;
};

}  // namespace corvanel
