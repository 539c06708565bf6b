// Test-only parts of the command bodies: a progress handle that records every event, and a
// vault move whose removals fail as a permission error would (the suite runs as root, who may
// remove anything). Product code never includes this header.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/progress.h"
#include "util/error.h"

namespace corvanel {

// A handle that keeps every event it is given.
class RecordingProgress : public AppHandle {
 public:
  struct Event {
    std::string name;
    ProgressPayload payload;
  };
  // When set, every send fails (after being recorded), as a shell that refuses the event would.
  bool fail_sends = false;

  Status emit(std::string_view name, ProgressPayload payload) override {
    events_.push_back({std::string(name), std::move(payload)});
    if (fail_sends) return Error("the window refused the event");
    return ok_status();
  }
  const std::vector<Event>& events() const { return events_; }
  // The payloads of the "progress" events, in order.
  std::vector<ProgressPayload> progress() const {
    std::vector<ProgressPayload> out;
    for (const Event& e : events_) {
      if (e.name == "progress") out.push_back(e.payload);
    }
    return out;
  }

 private:
  std::vector<Event> events_;
};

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
