// The two request operations every Realms call goes through, and the game version the client
// claims to be. They build the address on the Realms host, attach the player's Realms token and the
// fixed headers, and turn the reply into a JSON value or into one of a few sentences the page shows
// as they stand. Plain blocking calls over the default transport; nothing is kept between calls
// (the client version is worked out afresh for every request).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/installations.h"
#include "net/http_client.h"
#include "signin/session_record.h"
#include "util/error.h"

namespace corvanel {

// "https://" + the Realms host, without a trailing "/".
std::string realms_base_url();

// The headers of a Realms request, in the order they are sent: Authorization, Client-Version,
// User-Agent, Accept, and Content-Type when `with_content_type`. An empty client version is still
// sent, as an empty header.
HttpHeaders realms_headers(const XstsToken& token, const std::string& client_version, bool with_content_type);

// A request without a body: "GET" sends none, any other method (in practice "PUT") an empty body
// with the JSON Content-Type. A reply below 400 gives its body as one JSON value (JSON null when the
// body is empty or not JSON). Failures: "could not reach Realms: {}" without a reply, else the
// sentence of the status (401, 403, 404, 426, 503, or "Realms returned HTTP {}: {}"), carrying the
// service's detail; the error records the status.
Result<nlohmann::json> realms_request(const XstsToken& token, std::string_view method, std::string_view path);

// A request with `body` as compact JSON. Statuses of 400 or above fail with "HTTP {}: {}".
Result<nlohmann::json> realms_send_json(const XstsToken& token, std::string_view method, std::string_view path,
                                        const nlohmann::json& body);

// The detail of an error reply: the body's "errorMsg" text when the body is one JSON value with a
// text there (whole, even empty), else the body's first 300 characters. Each of `secrets` is
// replaced in the whole body before anything is taken from it, so that a long token echoed by the
// service cannot show even in part.
std::string realms_error_detail(std::string_view body, std::initializer_list<std::string_view> secrets = {});

// The variable that names the client version outright.
inline constexpr const char* kClientVersionVariable = "CORVANEL_CLIENT_VERSION";
// Sent when neither the variable nor any local world names a version.
inline constexpr std::string_view kDefaultClientVersion = "1.21.0";

// CORVANEL_CLIENT_VERSION trimmed when it is set and not blank; else the first three pieces of the
// newest version any local world was last opened with; else "1.21.0". Never fails.
std::string client_version();

// The text split at every "." with each piece read as a signed decimal integer (an optional single
// sign, digits only, fitting 64 bits); any other piece counts as 0.
std::vector<int64_t> version_numbers(std::string_view version);

// The first `n` "."-separated pieces of `version`, joined again with "." (all of them when fewer).
std::string version_prefix(std::string_view version, size_t n);

// The world's last_opened_with_version, when its level.dat was read and has one.
std::optional<std::string> world_version_text(const GameWorld& world);

// The newest of `candidates`, starting from `newest` (when given): a later candidate wins when its
// numbers are greater or equal, so among equals the last one seen wins.
std::optional<std::string> newest_world_version(const std::vector<std::string>& candidates,
                                                std::optional<std::string> newest = std::nullopt);

}  // namespace corvanel
