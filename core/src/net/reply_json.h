// Reading the JSON replies of the online services: one JSON value, only white space after it.
// Replies hold tokens, so the reader's message names the line and column of the fault but never
// quotes the text it read.
#pragma once

#include <nlohmann/json.hpp>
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

}  // namespace corvanel
