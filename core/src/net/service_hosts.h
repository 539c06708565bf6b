// The online services' host names and the sign-in constants, held in one place. They are fixed
// values of the build: no environment variable, config key or argument of the product changes them,
// so the player's tokens can only ever be sent to these hosts. (Tests and the developer tool reach
// a fake under these same names through the transport's CONNECT_TO mapping instead.)
#pragma once

#include <string>
#include <string_view>

namespace corvanel::services {

// Microsoft account sign-in (device code, token poll, refresh).
inline constexpr std::string_view kSignInHost = "login.live.com";
// The game's public sign-in client identifier.
inline constexpr std::string_view kClientId = "0000000048183522";
// Where the player types the device code when the service names no page of its own.
inline constexpr std::string_view kDefaultVerificationPage = "https://www.microsoft.com/link";

// Xbox Live user authentication and security tokens.
inline constexpr std::string_view kUserAuthHost = "user.auth.xboxlive.com";
inline constexpr std::string_view kXstsHost = "xsts.auth.xboxlive.com";
// The parent domain of the two Xbox authentication hosts.
inline constexpr std::string_view kXboxAuthDomain = "auth.xboxlive.com";
inline constexpr std::string_view kXboxLiveDomain = "xboxlive.com";

// The Xbox profile settings service.
inline constexpr std::string_view kProfileHost = "profile.xboxlive.com";

// The Realms service.
inline constexpr std::string_view kRealmsHost = "pocket.realms.minecraft.net";

// "service::user.auth.xboxlive.com::MBI_SSL"
inline std::string sign_in_scope() { return "service::" + std::string(kUserAuthHost) + "::MBI_SSL"; }
// "http://auth.xboxlive.com": the relying party of the user-token request.
inline std::string xbox_auth_relying_party() { return "http://" + std::string(kXboxAuthDomain); }
// "http://xboxlive.com": the identity token's relying party.
inline std::string xbox_live_relying_party() { return "http://" + std::string(kXboxLiveDomain); }
// "https://pocket.realms.minecraft.net/": the Realms token's relying party.
inline std::string realms_relying_party() { return "https://" + std::string(kRealmsHost) + "/"; }

}  // namespace corvanel::services
