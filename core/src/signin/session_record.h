// The signed-in state kept in auth.json and the tokens it is made of, with the file's JSON form.
// The form is fixed byte for byte: one object with the members "microsoft", "realms", "identity" and
// "profile" in this order, each null or a record written in its field order, absent optional members
// as null, two-space indentation, no line break at the end.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// The Microsoft account's tokens.
struct MicrosoftTokens {
  std::string access_token;
  std::string refresh_token;
  int64_t expires_at = 0;  // Unix seconds

  bool operator==(const MicrosoftTokens&) const = default;
};

// One Xbox Live security token, for one relying party.
struct XstsToken {
  std::string token;
  std::string user_hash;
  std::optional<std::string> gamertag;
  std::optional<std::string> xuid;
  std::optional<nlohmann::json> claims;  // the whole first display-claims entry of the reply
  int64_t expires_at = 0;                // Unix seconds

  bool operator==(const XstsToken&) const = default;
};

// The player's Xbox profile.
struct Profile {
  std::string gamertag;
  std::optional<std::string> picture;     // a data URL
  std::optional<std::string> gamerscore;  // as the service sends it

  bool operator==(const Profile&) const = default;
};

// The signed-in state; every member may be absent. Without `microsoft` nobody is signed in.
struct Session {
  std::optional<MicrosoftTokens> microsoft;
  std::optional<XstsToken> realms;    // for the Realms service
  std::optional<XstsToken> identity;  // for Xbox Live itself (the profile)
  std::optional<Profile> profile;

  bool operator==(const Session&) const = default;
};

// The session's stored JSON text.
std::string session_to_json(const Session& session);

// Reads one session from `bytes`: one JSON value followed only by white space, read by the
// application files' rule (objects or arrays of member values, unknown keys skipped, a repeated key,
// a missing required member or a value of the wrong type is an error). Error texts name members and
// never quote the input, which holds secrets.
Result<Session> session_from_slice(std::string_view bytes);

}  // namespace corvanel
