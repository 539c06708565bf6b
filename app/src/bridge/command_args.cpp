/*
 * Checks the values a call supplies against the kinds its command declares. decode_args walks the
 * specs in order and passes each one the page must supply to decode_one, which looks up the key
 * and hands the value to text_of or integer_of. Those return only a bare reason; decode_args adds
 * the key and command name around it. Nothing is shared between calls.
 */
#include "bridge/command_args.h"

#include <limits>

namespace corvanel::bridge {
namespace {

using nlohmann::json;

// The value found, as a reason names it.
std::string found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // dump throws on invalid UTF-8 by default; the replace handler substitutes U+FFFD, so the
      // reason can still be built. dump also adds the double quotes, so this case needs no
      // backticks.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "bytes";
  }
}

Error wrong_type(const json& value, std::string_view expected) {
  return Error("invalid type: " + found(value) + ", expected " + std::string(expected));
}

constexpr std::string_view kExpectedInteger = "a signed 64-bit integer";

Result<std::string> text_of(const json& value) {
  if (!value.is_string()) return wrong_type(value, "a string");
  return value.get<std::string>();
}

Result<int64_t> integer_of(const json& value) {
  // The unsigned test must come first: is_number_integer is also true for unsigned values, and
  // get<int64_t> would then wrap 9223372036854775808 to a negative number instead of refusing it.
  if (value.is_number_unsigned()) {
    uint64_t n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Error("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(kExpectedInteger));
    }
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return wrong_type(value, kExpectedInteger);
}

Result<DecodedArgs::Value> decode_one(const json& args, std::string_view command, const ArgSpec& spec) {
  const json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(spec.key);
    if (it != args.end()) value = &*it;
  }
  // Handled before the missing-key check, because an absent key and a null both mean an empty
  // optional here. A value of the wrong type still fails.
  if (spec.kind == ArgKind::OptionalInteger) {
    if (value == nullptr || value->is_null()) return DecodedArgs::Value(std::optional<int64_t>());
    CV_TRY_ASSIGN(int64_t n, integer_of(*value));
    return DecodedArgs::Value(std::optional<int64_t>(n));
  }
  // Arguments that are not a JSON object also end up here, since no lookup was made.
  if (value == nullptr) {
    return Error("command " + std::string(command) + " missing required key " + std::string(spec.key));
  }
  if (spec.kind == ArgKind::Text) {
    CV_TRY_ASSIGN(std::string text, text_of(*value));
    return DecodedArgs::Value(std::move(text));
  }
  CV_TRY_ASSIGN(int64_t n, integer_of(*value));
  return DecodedArgs::Value(n);
}

}  // namespace

bool from_page(ArgKind kind) { return kind != ArgKind::AppHandle && kind != ArgKind::PendingLogin; }

Result<DecodedArgs> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                const std::variant<json, shell::BytesPayload>& args) {
  std::vector<DecodedArgs::Value> values;
  values.reserve(specs.size());
  for (const ArgSpec& spec : specs) {
    if (!from_page(spec.kind)) {
      // The empty value holds the slot, so positions in DecodedArgs stay equal to positions in the
      // declaration. With a handle declared first, a text declared second is still read at index
      // 1.
      values.emplace_back();
      continue;
    }
    Result<DecodedArgs::Value> value =
        std::holds_alternative<json>(args)
            ? decode_one(std::get<json>(args), command, spec)
            : Result<DecodedArgs::Value>(Error("command " + std::string(command) + " expected a value for key " +
                                               std::string(spec.key) + " but the IPC call used a bytes payload"));
    if (!value.ok()) {
      return Error("invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) +
                   "`: " + value.error().text());
    }
    values.push_back(std::move(value).value());
  }
  return DecodedArgs(std::move(values));
}

}  // namespace corvanel::bridge
