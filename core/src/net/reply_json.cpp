/*
 * Turns reply bodies into JSON values and reads typed members from them, giving an empty result
 * instead of an exception when a member is missing or of the wrong type. The readers that take a
 * key go through json_member, so a value that is not an object and a missing key look the same to
 * the caller. Returned pointers point into the value passed in, which must outlive them and stay
 * unchanged.
 */
#include "net/reply_json.h"

#include <limits>
#include <string>

namespace corvanel {

namespace {

// The reader's message without its exception tag and without the "last read" excerpt of the input.
std::string reader_message(const nlohmann::json::exception& ex) {
  std::string text = ex.what();
  if (text.size() > 1 && text[0] == '[') {
    // The tag ends at the first "] ", so "[json.exception.parse_error.101] parse error at" becomes
    // "parse error at".
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  // Cutting to the end also drops any "; expected ..." part the library adds after the excerpt.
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
  // With exceptions off, a failed parse gives a discarded value, which is distinct from JSON null
  // and is therefore mapped to it.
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

std::optional<std::string> json_text(const nlohmann::json& object, std::string_view key) {
  const std::string* text = json_text_member(object, key);
  if (!text) return std::nullopt;
  return *text;
}

std::optional<std::string> json_nonempty_text(const nlohmann::json& object, std::string_view key) {
  std::optional<std::string> text = json_text(object, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::optional<int64_t> json_integer_value(const nlohmann::json& value) {
  // is_number_integer is true for unsigned numbers too, so this case comes first; otherwise
  // 9223372036854775808 would be converted to a negative number.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

std::optional<int64_t> json_i64(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = json_member(object, key);
  if (!v) return std::nullopt;
  return json_integer_value(*v);
}

std::optional<bool> json_bool(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = json_member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace corvanel
