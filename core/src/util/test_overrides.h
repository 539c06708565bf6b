// Test-only overrides of the util seams: a log of the flushes made through util/durability.h, so a
// test can tell what an operation waits for. Product code never includes this header.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace corvanel {

struct FlushRecord {
  enum class Kind { File, Folder, FileSystem, SourceRemoval };
  Kind kind;
  std::filesystem::path path;  // empty for a flush of an open file
  bool operator==(const FlushRecord&) const = default;
};

// The log also holds, in order with the flushes, each point where a command starts to remove a
// source whose copy it has made (mark_source_removal in util/durability.h).
// While alive, every flush is recorded, from any thread. Not nestable.
class ScopedFlushLog {
 public:
  ScopedFlushLog();
  ~ScopedFlushLog();
  ScopedFlushLog(const ScopedFlushLog&) = delete;
  ScopedFlushLog& operator=(const ScopedFlushLog&) = delete;
  std::vector<FlushRecord> records() const;
};

// While alive, `watch` is called at each mark_source_removal, on the marking thread, before the
// removal begins, so a test can look at the disk as it is then. Not nestable.
class ScopedSourceRemovalWatch {
 public:
  explicit ScopedSourceRemovalWatch(std::function<void(const std::filesystem::path&)> watch);
  ~ScopedSourceRemovalWatch();
  ScopedSourceRemovalWatch(const ScopedSourceRemovalWatch&) = delete;
  ScopedSourceRemovalWatch& operator=(const ScopedSourceRemovalWatch&) = delete;
};

}  // namespace corvanel
