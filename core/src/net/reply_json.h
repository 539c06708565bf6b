// Reading the JSON replies of the online services: one JSON value, only white space after it.
// Replies hold tokens, so the reader's message names the line and column of the fault but never
// quotes the text it read.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// The parsed reply, or the reader's message ("parse error at line 1, column 3: syntax error while
// parsing value - invalid literal").
Result<nlohmann::json> parse_reply_json(std::string_view body);

// The reply parsed, or JSON null when it cannot be read.
nlohmann::json parse_reply_json_or_null(std::string_view body);

// Replies are read leniently: the member `key` of `value`, or nullptr when `value` is not an
// object or has no such member.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);
// The member when it is a JSON string, else nullptr.
const std::string* json_text_member(const nlohmann::json& value, std::string_view key);

// The member as a text, a non-empty text, an integer that fits 64 bits (no fraction or exponent)
// or a bool; none when it is missing or of another type.
std::optional<std::string> json_text(const nlohmann::json& object, std::string_view key);
std::optional<std::string> json_nonempty_text(const nlohmann::json& object, std::string_view key);
std::optional<int64_t> json_i64(const nlohmann::json& object, std::string_view key);
std::optional<bool> json_bool(const nlohmann::json& object, std::string_view key);
// The value itself as such an integer.
std::optional<int64_t> json_integer_value(const nlohmann::json& value);

}  // namespace corvanel
