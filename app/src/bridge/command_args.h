// The arguments of a command call: the kinds a command declares, in decoding order, and their
// decoding from the call's JSON object. Decoding stops at the first argument that fails, with
// "invalid args `{key}` for command `{name}`: {reason}". Keys match exactly; members that no
// argument names are ignored. The application handle and the sign-in state are not read from
// the call at all, so they never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/shell.h"
#include "util/error.h"

namespace corvanel::bridge {

enum class ArgKind {
  Text,             // a JSON string
  Integer,          // a JSON integer in the signed 64-bit range; 12.0 and 2^63 are refused
  OptionalInteger,  // as Integer, or null, or absent
  AppHandle,        // the running application, for "progress" events
  PendingLogin,     // the sign-in in progress
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// The decoded values, in the declared order; the handle and the sign-in state hold nothing.
class DecodedArgs {
 public:
  using Value = std::variant<std::monostate, std::string, int64_t, std::optional<int64_t>>;
  DecodedArgs() = default;
  explicit DecodedArgs(std::vector<Value> values) : values_(std::move(values)) {}

  // The value at `index` of the declaration; the command declares what it reads, so the kind fits.
  std::string& text(size_t index) { return std::get<std::string>(values_.at(index)); }
  int64_t integer(size_t index) const { return std::get<int64_t>(values_.at(index)); }
  std::optional<int64_t> optional_integer(size_t index) const {
    return std::get<std::optional<int64_t>>(values_.at(index));
  }

 private:
  std::vector<Value> values_;
};

// Decodes `args` for `command` by `specs`, in order.
Result<DecodedArgs> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                const std::variant<nlohmann::json, shell::BytesPayload>& args);

// Whether the kind is read from the call's JSON (the others come from the shell).
bool from_page(ArgKind kind);

}  // namespace corvanel::bridge
