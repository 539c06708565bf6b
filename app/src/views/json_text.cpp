/*
 * Both overloads share one template, so they differ only in member order: insertion order for
 * ordered_json, sorted keys for json.
 */
#include "views/json_text.h"

namespace corvanel {
namespace {

template <typename Json>
Result<std::string> compact_text(const Json& value) {
  try {
    // The -1 asks for one line without indentation.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
}

}  // namespace

Result<std::string> compact_json(const nlohmann::ordered_json& value) { return compact_text(value); }
Result<std::string> compact_json(const nlohmann::json& value) { return compact_text(value); }

}  // namespace corvanel
