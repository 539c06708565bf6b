/*
 * Turns an identity token into a Profile with one authorised GET, then a second GET for the
 * picture if the reply names one. profile_setting picks single values out of the reply's settings
 * list, and fetch_profile_picture adds the size query before download_data_url encodes the bytes.
 * A failure of the first request or its reply is returned as an error, while a failed picture only
 * leaves that field empty.
 */
#include "signin/xbox_profile.h"

#include "net/http_client.h"
#include "net/reply_json.h"
#include "net/service_hosts.h"
#include "signin/service_call.h"
#include "util/base64.h"

namespace corvanel {

namespace {

constexpr std::string_view kProfilePath = "/users/me/profile/settings";
constexpr std::string_view kProfileSettings = "Gamertag,GameDisplayPicRaw,Gamerscore,ModernGamertag";
constexpr std::string_view kPictureQuery = "format=png&w=128&h=128";

}  // namespace

std::optional<std::string> profile_setting(const nlohmann::json& settings, std::string_view id) {
  if (!settings.is_array()) return std::nullopt;
  for (const nlohmann::json& element : settings) {
    const std::string* element_id = json_text_member(element, "id");
    // Returns on the first match even if its value is unusable: with Gamerscore listed as "" and
    // then "1200", the result is nothing.
    if (element_id && *element_id == id) return json_nonempty_text(element, "value");
  }
  return std::nullopt;
}

Result<std::string> download_data_url(const std::string& address) {
  HttpRequest request;
  request.url = address;
  // A body over the cap is cut, not refused, so a 3 MiB picture yields its first 2 MiB.
  const Result<HttpResponse> outcome = http_send(request, kPictureCapBytes);
  if (!outcome.ok()) return Error("could not download the picture: " + outcome.error().text());
  if (outcome->is_error_status()) {
    return Error("could not download the picture: HTTP " + std::to_string(outcome->status))
        .with_http_status(static_cast<int>(outcome->status));
  }
  if (outcome->body.empty()) return Error("the picture was empty");
  // The header goes into the URL as it came, parameters included.
  const std::string type = outcome->header("Content-Type").value_or("image/png");
  return data_url(type, outcome->body);
}

Result<std::string> fetch_profile_picture(const std::string& address) {
  const char* joiner = address.find('?') == std::string::npos ? "?" : "&";
  return download_data_url(address + joiner + std::string(kPictureQuery));
}

Result<Profile> fetch_xbox_profile(const XstsToken& identity) {
  HttpRequest request;
  request.url = "https://" + std::string(services::kProfileHost) + std::string(kProfilePath) +
                "?settings=" + std::string(kProfileSettings);
  request.headers = {{"Authorization", "XBL3.0 x=" + identity.user_hash + ";" + identity.token},
                     {"x-xbl-contract-version", "3"},
                     {"Accept", "application/json"},
                     {"Accept-Language", "en-GB"}};
  const Result<HttpResponse> outcome = http_send(request);
  if (!outcome.ok()) return Error("could not reach the Xbox profile service: " + outcome.error().text());
  if (outcome->is_error_status()) {
    // The token is removed from the whole body before the cut to 200 characters; cutting first
    // could leave part of a token that no longer matches.
    const std::string body = redact(outcome->body, {identity.token});
    return Error("the Xbox profile service returned HTTP " + std::to_string(outcome->status) + ": " +
                 body_excerpt(body, 200))
        .with_http_status(static_cast<int>(outcome->status));
  }
  CV_TRY_ASSIGN(const nlohmann::json reply, parse_reply_json(outcome->body).context("reading the Xbox profile"));
  // Points into `reply`, which must stay alive while it is used. It stays null when the user list
  // is missing, empty or not a list.
  const nlohmann::json* settings = nullptr;
  const nlohmann::json* users = json_member(reply, "profileUsers");
  if (users && users->is_array() && !users->empty()) settings = json_member(users->front(), "settings");
  if (!settings || !settings->is_array()) return Error("the Xbox profile had no settings");

  Profile profile;
  // An empty ModernGamertag counts as absent, so the older Gamertag is tried next, then the
  // token's own.
  std::optional<std::string> gamertag = profile_setting(*settings, "ModernGamertag");
  if (!gamertag) gamertag = profile_setting(*settings, "Gamertag");
  if (!gamertag) gamertag = identity.gamertag;
  profile.gamertag = gamertag.value_or("Signed in");
  if (std::optional<std::string> address = profile_setting(*settings, "GameDisplayPicRaw")) {
    Result<std::string> picture = fetch_profile_picture(*address);
    if (picture.ok()) profile.picture = std::move(picture).value();
  }
  profile.gamerscore = profile_setting(*settings, "Gamerscore");
  return profile;
}

}  // namespace corvanel
