#include "net/reply_json.h"

#include <string>

namespace corvanel {

namespace {

// The reader's message without its exception tag and without the "last read" excerpt of the input.
std::string reader_message(const nlohmann::json::exception& ex) {
  std::string text = ex.what();
  if (text.size() > 1 && text[0] == '[') {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  const size_t excerpt = text.find("; last read:");
  if (excerpt != std::string::npos) text.resize(excerpt);
  return text;
}

}  // namespace

Result<nlohmann::json> parse_reply_json(std::string_view body) {
  try {
    return nlohmann::json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& ex) {
    return Error(reader_message(ex));
  }
}

nlohmann::json parse_reply_json_or_null(std::string_view body) {
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const std::string* json_text_member(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* m = json_member(value, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

}  // namespace corvanel
