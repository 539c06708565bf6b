// The one writer of reply and event texts: compact JSON (no blank between tokens), non-ASCII
// written unescaped, control characters escaped, bytes that are not UTF-8 replaced by U+FFFD (a
// folder's name need not be text, and an overview of it must still be answered).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace corvanel {

// Fails only with the writer's own message, which these values give it no cause for.
Result<std::string> compact_json(const nlohmann::ordered_json& value);
Result<std::string> compact_json(const nlohmann::json& value);

}  // namespace corvanel
