// Test-only overrides of the session files' checks: the suite runs as root, who owns every file it
// makes and may change any file's mode. Product code never includes this header.
#pragma once

#include <sys/types.h>

namespace corvanel {

// While alive, the session files are checked as if the current user were `uid`. Not nestable.
class ScopedSessionFileUser {
 public:
  explicit ScopedSessionFileUser(uid_t uid);
  ~ScopedSessionFileUser();
  ScopedSessionFileUser(const ScopedSessionFileUser&) = delete;
  ScopedSessionFileUser& operator=(const ScopedSessionFileUser&) = delete;
};

// While alive, narrowing a session file's mode fails with `err`, as it does on a file system that
// keeps no modes. Not nestable.
class ScopedSessionFileModeLocked {
 public:
  explicit ScopedSessionFileModeLocked(int err);
  ~ScopedSessionFileModeLocked();
  ScopedSessionFileModeLocked(const ScopedSessionFileModeLocked&) = delete;
  ScopedSessionFileModeLocked& operator=(const ScopedSessionFileModeLocked&) = delete;
};

}  // namespace corvanel
