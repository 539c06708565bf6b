// Microsoft account sign-in by device code, and renewal of the account's tokens. Three exchanges
// with the sign-in host (start, poll, refresh), each one POST of a form, plus the reading of a token
// reply and two helpers the Xbox Live exchanges share: `required_string` and `service_error`.
// Plain blocking calls without state; requests go through the default transport.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_client.h"
#include "signin/session_record.h"
#include "util/error.h"

namespace corvanel {

// A device-code sign-in in progress; never written to disk.
struct DeviceAuthorization {
  std::string user_code;         // what the player types on the verification page
  std::string verification_uri;  // where the player types it
  std::string device_code;       // passed back on every poll
  uint64_t interval = 5;         // seconds between polls, 1 to 900
  uint64_t expires_in = 900;     // seconds the code stays valid (informational)
};

// Asks for a user code. Errors: "asking Microsoft for a sign-in code: " + `service_error`, "reading
// the sign-in code response: " + the JSON reader's message, or "response had no '{}'".
Result<DeviceAuthorization> begin_device_code();

// One poll for the tokens of a device-code sign-in: the tokens, nullopt while the player has not
// finished, or an error ("the sign-in code expired — start again", "sign-in was declined",
// "sign-in failed: {}", "polling for sign-in: ...", ...). Sends exactly one request.
Result<std::optional<MicrosoftTokens>> poll_device_code(const std::string& device_code);

// New tokens from the stored refresh token. Errors: "refreshing the Microsoft sign-in: " +
// `service_error`, "reading the refresh response: ...", "response had no '{}'".
Result<MicrosoftTokens> refresh_microsoft_token(const std::string& refresh_token);

// Reads access_token, refresh_token and expires_in (default 3600 s) of a token reply; `expires_at`
// is now + expires_in, saturating at the ends of the 64-bit range.
Result<MicrosoftTokens> microsoft_tokens_from_reply(const nlohmann::json& reply);

// The text member `key` of `reply` (an empty text is accepted), else "response had no '{}'".
Result<std::string> required_string(const nlohmann::json& reply, std::string_view key);

// The player's error for a failed request: "could not reach the service: {}" with the client's
// description for a request that got no reply, or "service returned HTTP {}: {}" with the status and
// the first 300 characters of the body. The status is recorded with the error. Call it only for a
// failure (a transport error or an error status). `secrets` (the tokens the request carried) are
// replaced by "[redacted]" should the body echo them.
Error service_error(const Result<HttpResponse>& outcome, std::initializer_list<std::string_view> secrets = {});

// The forms of the three requests, fields in the order they are sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;
FormFields device_code_form();
FormFields poll_form(const std::string& device_code);
FormFields refresh_form(const std::string& refresh_token);

}  // namespace corvanel
