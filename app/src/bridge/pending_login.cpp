/*
 * Each operation is one short step run through locked(), so a poisoned state fails all three
 * alike.
 */
#include "bridge/pending_login.h"

namespace corvanel::bridge {

Status PendingLogin::store(DeviceAuthorization sign_in) {
  return locked([&](std::optional<DeviceAuthorization>& value) { value = std::move(sign_in); });
}

Result<std::string> PendingLogin::device_code() {
  std::optional<std::string> code;
  CV_TRY_STATUS(locked([&](std::optional<DeviceAuthorization>& value) {
    if (value) code = value->device_code;
  }));
  // Reached only when the state is not poisoned; that error has already returned above.
  if (!code) return Error(std::string(kNoSignInText));
  return std::move(*code);
}

Status PendingLogin::clear() {
  return locked([](std::optional<DeviceAuthorization>& value) { value.reset(); });
}

}  // namespace corvanel::bridge
