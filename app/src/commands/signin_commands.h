// The bodies of the sign-in commands: beginning a device-code sign-in, one poll of it, finishing it
// once the tokens arrive, signing out, and the signed-in player's profile. Each is one call of the
// sign-in client or the session file; none keeps anything between calls (the bridge holds the
// sign-in in progress, auth.json the session).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "signin/microsoft_signin.h"
#include "signin/session_record.h"
#include "util/error.h"

namespace corvanel {

// What the page is told of a sign-in in progress: never the device code itself.
struct DeviceCode {
  std::string user_code;
  std::string verification_uri;
  uint64_t interval_secs = 5;
};

DeviceCode device_code_of(const DeviceAuthorization& authorization);

// Asks the sign-in service for a code; the error text of the request otherwise.
Result<DeviceAuthorization> realms_begin_login_work();

// One poll, without waiting: the tokens once the player has finished, none while not yet, or the
// error text (an expired or declined code among them). Writes nothing.
Result<std::optional<MicrosoftTokens>> realms_poll_login_work(std::string device_code);

// Completes the sign-in and writes auth.json: the Realms token, whose gamertag names the player.
Result<XstsToken> finish_login_work(MicrosoftTokens tokens);

// Removes auth.json: "Signed out" (also when there was none), or the error text.
Result<std::string> realms_sign_out_work();

// The stored profile, else one fetched with the stored identity token; none otherwise. Never fails.
std::optional<Profile> profile_work();

}  // namespace corvanel
