// The application handle as the command bodies see it: a sink for the event "progress". The
// window shell's handle implements it; tests record events with RecordingProgress
// (commands/test_overrides.h). A body sends events only from the thread that runs it, ignores a
// failed send and keeps no reference after it returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// The payload of "progress": how far the work is (what the counts count is each command's own)
// and a label. `done` and `total` both 0 carry only a step label in `current`.
struct ProgressPayload {
  uint64_t done = 0;
  uint64_t total = 0;
  std::string current;
  bool operator==(const ProgressPayload&) const = default;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Delivers the event `name` with `payload` to every page listening for it, in sending order.
  // Fails with the shell's error (for example for a name it refuses).
  virtual Status emit(std::string_view name, ProgressPayload payload) = 0;
};

// Sends "progress"; a failure is dropped, since no body stops its work for a lost event.
inline void send_progress(AppHandle& app, uint64_t done, uint64_t total, std::string current) {
  (void)app.emit("progress", ProgressPayload{done, total, std::move(current)});
}

}  // namespace corvanel
