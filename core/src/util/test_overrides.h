// Test-only overrides of the util seams: a log of the flushes made through util/durability.h, so a
// test can tell what an operation waits for. Product code never includes this header.
#pragma once

#include <filesystem>
#include <vector>

namespace corvanel {

struct FlushRecord {
  enum class Kind { File, Folder, FileSystem };
  Kind kind;
  std::filesystem::path path;  // empty for a flush of an open file
  bool operator==(const FlushRecord&) const = default;
};

// While alive, every flush is recorded, from any thread. Not nestable.
class ScopedFlushLog {
 public:
  ScopedFlushLog();
  ~ScopedFlushLog();
  ScopedFlushLog(const ScopedFlushLog&) = delete;
  ScopedFlushLog& operator=(const ScopedFlushLog&) = delete;
  std::vector<FlushRecord> records() const;
};

}  // namespace corvanel
