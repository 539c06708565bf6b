/*
 * Hands each sign-in command to the sign-in client or the session file, adding only the reduced
 * view of an authorization that the page gets and the text that answers a sign-out.
 */
#include "commands/signin_commands.h"

#include "signin/auth_file.h"
#include "signin/session.h"

namespace corvanel {

DeviceCode device_code_of(const DeviceAuthorization& authorization) {
  return DeviceCode{authorization.user_code, authorization.verification_uri, authorization.interval};
}

Result<DeviceAuthorization> realms_begin_login_work() { return begin_device_code(); }

Result<std::optional<MicrosoftTokens>> realms_poll_login_work(std::string device_code) {
  return poll_device_code(device_code);
}

Result<XstsToken> finish_login_work(MicrosoftTokens tokens) { return complete_sign_in(tokens); }

Result<std::string> realms_sign_out_work() {
  // A failed removal returns its error here, so the text below is answered only after success.
  CV_TRY_STATUS(sign_out());
  return std::string("Signed out");
}

std::optional<Profile> profile_work() { return cached_profile(); }

}  // namespace corvanel
