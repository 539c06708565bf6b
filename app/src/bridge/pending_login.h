// PendingLogin: the device-code sign-in in progress, the one piece of state kept between command
// calls. It lives in memory only. The lock is held only to copy, store or clear the value, never
// while work runs; a fault inside a locked step poisons the state for the rest of the process, and
// every later step then fails with "sign-in state was poisoned".
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "signin/microsoft_signin.h"
#include "util/error.h"

namespace corvanel::bridge {

inline constexpr std::string_view kPoisonedText = "sign-in state was poisoned";
inline constexpr std::string_view kNoSignInText = "no sign-in is in progress";

class PendingLogin {
 public:
  // Replaces whatever sign-in is stored with `sign_in`.
  Status store(DeviceAuthorization sign_in);
  // A copy of the stored device code; "no sign-in is in progress" when none is stored.
  Result<std::string> device_code();
  // Discards the stored sign-in, if any.
  Status clear();

  // Runs `step` on the value under the lock. Should `step` throw, the state is poisoned and the
  // exception goes on to the caller.
  template <typename F>
  Status locked(F&& step) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return Error(std::string(kPoisonedText));
    try {
      step(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return ok_status();
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<DeviceAuthorization> value_;
};

}  // namespace corvanel::bridge
