// The signed-in session: completing a sign-in, handing every Realms command a valid Realms token
// (renewing the whole chain of tokens when the stored one is about to expire), and the cached Xbox
// profile. The session lives in auth.json (signin/auth_file.h); nothing is kept in memory.
//
// One lock in the process (session_lock) covers each read-renew-save in current_session, the save
// in complete_sign_in, the re-read and save in cached_profile and sign_out, so a renewal can never
// bring back a session after sign-out or overwrite a newer sign-in, and two renewals never spend the
// same refresh token.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "signin/session_record.h"
#include "signin/xbox_tokens.h"
#include "util/error.h"

namespace corvanel {

// The online steps the session is built from. Tests put their own in; live_session_services() are
// the real ones.
struct SessionServices {
  std::function<Result<MicrosoftTokens>(const std::string& refresh_token)> refresh_microsoft_token;
  std::function<Result<XboxSignIn>(const std::string& access_token)> xbox_sign_in;
  std::function<Result<Profile>(const XstsToken& identity)> fetch_xbox_profile;
};

// The services of the sign-in client, over the default transport.
SessionServices live_session_services();

// Turns fresh Microsoft tokens into a stored session: the Xbox tokens, the profile (left absent
// when it cannot be fetched) and a new auth.json replacing whatever was there. Returns the Realms
// token. A failed exchange or save is returned and nothing of the sign-in remains.
Result<XstsToken> complete_sign_in(const MicrosoftTokens& tokens,
                                   const SessionServices& services = live_session_services());

// A Realms token valid for more than another 60 seconds: the stored one when it has an xuid and is,
// else a renewed chain saved to auth.json. Fails with "not signed in" without Microsoft tokens.
Result<XstsToken> current_session(const SessionServices& services = live_session_services());

// The stored profile, else one fetched with the stored identity token and stored (a failed save is
// ignored). Nothing when there is neither. Never fails.
std::optional<Profile> cached_profile(const SessionServices& services = live_session_services());

}  // namespace corvanel
