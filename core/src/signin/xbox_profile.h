// The signed-in player's Xbox profile (gamertag, gamer picture, gamerscore) read with the identity
// token, and pictures fetched into data URLs so the page never fetches anything itself. Plain
// blocking calls without state; requests go through the default transport.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "signin/xbox_tokens.h"
#include "util/error.h"

namespace corvanel {

// The most of a picture body that is read.
inline constexpr uint64_t kPictureCapBytes = 2 * 1024 * 1024;

// Reads the profile. Errors: "could not reach the Xbox profile service: {}", "the Xbox profile
// service returned HTTP {}: {}" (status, first 200 characters of the body), "reading the Xbox
// profile: ...", "the Xbox profile had no settings". A picture that fails is only left out.
Result<Profile> fetch_xbox_profile(const XstsToken& identity);

// The value of the first element of `settings` (a JSON array) whose "id" is `id`, when it is a
// non-empty text; the first match alone decides.
std::optional<std::string> profile_setting(const nlohmann::json& settings, std::string_view id);

// The gamer picture at `address` as a 128x128 PNG data URL.
Result<std::string> fetch_profile_picture(const std::string& address);

// GETs `address` (https only) and returns "data:{type};base64,{bytes}" of at most the first 2 MiB.
// Errors: "could not download the picture: {}", "the picture was empty".
Result<std::string> download_data_url(const std::string& address);

}  // namespace corvanel
