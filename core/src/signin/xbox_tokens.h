// The Xbox Live exchanges: the Microsoft access token becomes an Xbox Live user token, which becomes
// one security token per relying party: one for the Realms service and one for Xbox Live itself
// (the identity token, which carries the gamertag and Xbox user id). Plain blocking calls without
// state; requests go through the default transport.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "signin/session_record.h"
#include "util/error.h"

namespace corvanel {

struct XboxSignIn {
  XstsToken realms;                 // always there on success
  std::optional<XstsToken> identity;  // absent when its request failed
};

// The whole exchange from a Microsoft access token: user token, then the Realms token (its failure
// fails the call, unchanged), then the identity token (its failure only leaves it absent). When the
// identity token is there, the Realms token takes over its gamertag, xuid and claims.
Result<XboxSignIn> xbox_sign_in(const std::string& access_token);

// One security token for `relying_party`. A 401 is answered with the refusal text of its "XErr"
// ("Xbox Live refused the sign-in" when unknown), without context.
Result<XstsToken> xsts_token(const std::string& user_token, const std::string& relying_party);

// The request bodies, compact JSON with keys in ascending byte order.
std::string user_token_request_body(const std::string& access_token);
std::string xsts_request_body(const std::string& user_token, const std::string& relying_party);

// The player's text for the "XErr" member of a 401 body (any JSON value; null when unreadable).
std::string xbox_refusal_text(const nlohmann::json& body);

// "NotAfter" as Unix seconds ("2024-05-01T12:00:00.1234567Z", read as UTC, fields not range
// checked), or now + 12 hours when it is missing or unreadable. Saturates instead of overflowing.
int64_t read_not_after(const nlohmann::json& not_after);

}  // namespace corvanel
