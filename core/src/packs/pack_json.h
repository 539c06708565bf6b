// How the packs module reads the game's JSON files: UTF-8 text, any number of U+FEFF before the
// value, parsed strictly (no comments, no trailing commas, nothing after the value).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/error.h"

namespace corvanel::packs_detail {

// Parses `text` after dropping leading U+FEFF characters. Fails with the parser's message.
Result<nlohmann::json> parse_game_json(std::string_view text);

// Reads and parses a JSON file of a world; absent (null) when it is missing, unreadable, larger
// than the pack text bound (kMaxPackTextBytes), not UTF-8 or not JSON.
nlohmann::json read_game_json_or_null(const std::filesystem::path& path);

// The member `key` of `value`, or null when `value` is not an object or has no such member.
const nlohmann::json& member(const nlohmann::json& value, const char* key);

}  // namespace corvanel::packs_detail
