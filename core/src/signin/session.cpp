#include "signin/session.h"

#include <algorithm>
#include <limits>

#include "platform/clock.h"
#include "signin/auth_file.h"

namespace corvanel {
namespace {

// A stored Realms token is used while it has more than this many seconds left.
constexpr int64_t kReuseMarginSeconds = 60;

int64_t now_signed() {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - kReuseMarginSeconds);
  return static_cast<int64_t>(std::min(now_unix_seconds(), kMax));
}

bool reusable(const std::optional<XstsToken>& realms) {
  return realms && realms->xuid && now_signed() + kReuseMarginSeconds < realms->expires_at;
}

// The profile for `identity`, or nothing when there is no identity or the request fails.
std::optional<Profile> profile_for(const std::optional<XstsToken>& identity, const SessionServices& services) {
  if (!identity) return std::nullopt;
  auto profile = services.fetch_xbox_profile(*identity);
  if (!profile.ok()) return std::nullopt;
  return std::move(profile).value();
}

}  // namespace

Result<XstsToken> complete_sign_in(const MicrosoftTokens& tokens, const SessionServices& services) {
  CV_TRY_ASSIGN(XboxSignIn xbox, services.xbox_sign_in(tokens.access_token));
  Session session;
  session.microsoft = tokens;
  session.realms = xbox.realms;
  session.identity = std::move(xbox.identity);
  session.profile = profile_for(session.identity, services);
  auto lock = session_lock();
  CV_TRY_STATUS(save_session(session));
  return std::move(xbox.realms);
}

Result<XstsToken> current_session(const SessionServices& services) {
  auto lock = session_lock();
  Session session = read_session();
  if (!session.microsoft) return Error("not signed in");
  if (reusable(session.realms)) return *session.realms;

  CV_TRY_ASSIGN(MicrosoftTokens fresh, services.refresh_microsoft_token(session.microsoft->refresh_token));
  CV_TRY_ASSIGN(XboxSignIn xbox, services.xbox_sign_in(fresh.access_token));
  session.microsoft = std::move(fresh);
  session.realms = xbox.realms;
  session.identity = std::move(xbox.identity);
  session.profile = profile_for(session.identity, services);
  CV_TRY_STATUS(save_session(session));
  return std::move(xbox.realms);
}

std::optional<Profile> cached_profile(const SessionServices& services) {
  const Session session = read_session();
  if (session.profile) return session.profile;
  std::optional<Profile> profile = profile_for(session.identity, services);
  if (!profile) return std::nullopt;

  // Stored only into the session it was fetched for: after a sign-out or a newer sign-in the
  // profile is handed out but not written.
  auto lock = session_lock();
  Session now = read_session();
  if (now.identity == session.identity && !now.profile) {
    now.profile = profile;
    (void)save_session(now);
  }
  return profile;
}

}  // namespace corvanel
