// The session's online steps bound to the sign-in client.
#include "signin/microsoft_signin.h"
#include "signin/session.h"
#include "signin/xbox_profile.h"
#include "signin/xbox_tokens.h"

namespace corvanel {

SessionServices live_session_services() {
  return SessionServices{refresh_microsoft_token, xbox_sign_in, fetch_xbox_profile};
}

}  // namespace corvanel
