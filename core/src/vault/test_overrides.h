// Test-only overrides of the vault store: swaps behave as on a file system without the atomic
// exchange, and a log of the removals made through vault/removal_gate.h. Product code never
// includes this header.
#pragma once

#include <filesystem>
#include <vector>

namespace corvanel {

// While alive, swaps behave as on a file system without the atomic exchange (for tests).
class ScopedSwapWithoutExchange {
 public:
  ScopedSwapWithoutExchange();
  ~ScopedSwapWithoutExchange();
  ScopedSwapWithoutExchange(const ScopedSwapWithoutExchange&) = delete;
  ScopedSwapWithoutExchange& operator=(const ScopedSwapWithoutExchange&) = delete;
};

// One removal made through the gate, and why it was allowed.
struct RemovalRecord {
  enum class Reason {
    Proved,     // the copy that stays was found whole with the same content (`kept` names its vault or file)
    Verified,   // a command's own removal after its own verification
    Temporary,  // one of the store's own temporaries
    Trash,      // what an ended run had already put in its trash
  };
  Reason reason;
  std::filesystem::path path;
  std::filesystem::path kept;
  bool operator==(const RemovalRecord&) const = default;
};

// While alive, every removal through vault/removal_gate.h is recorded, from any thread, before it
// is made. Not nestable.
class ScopedRemovalLog {
 public:
  ScopedRemovalLog();
  ~ScopedRemovalLog();
  ScopedRemovalLog(const ScopedRemovalLog&) = delete;
  ScopedRemovalLog& operator=(const ScopedRemovalLog&) = delete;
  std::vector<RemovalRecord> records() const;

 private:
  std::vector<RemovalRecord> records_;
};

}  // namespace corvanel
