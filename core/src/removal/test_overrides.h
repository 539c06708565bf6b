// Test-only overrides of the removal verbs: a log of every removal made through removal/removal.h
// and why it was allowed. Product code never includes this header.
#pragma once

#include <filesystem>
#include <vector>

namespace corvanel {

// One removal made through the gate, and why it was allowed.
struct RemovalRecord {
  enum class Reason {
    Proved,     // the copy that stays was found whole with the same content (`kept` names it)
    Verified,   // a command's own removal after its own verification
    Temporary,  // one of the store's own temporaries
    Trash,      // what an ended run had already put in its trash
    Note,       // one of the store's notes
    Asked,      // what the player asked to go
    Emptied,    // a folder left with nothing of its own
  };
  Reason reason;
  std::filesystem::path path;
  std::filesystem::path kept;
  bool operator==(const RemovalRecord&) const = default;
};

// While alive, every removal through removal/removal.h is recorded, from any thread, before it is
// made. Not nestable.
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
