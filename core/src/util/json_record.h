// The application's own JSON files (config.json, settings.json, meta.json, auth.json) are read by
// one rule: one JSON value followed only by space, tab, line feed or carriage return; an object, or
// an array of the record's member values in member order; keys matched exactly; unknown keys
// skipped with their values; a known key given twice, a value of the wrong type or trailing text
// makes the file invalid. This module parses such text and reads a record's fields from it, and
// writes records in their exact byte form (two-space indent, members in field order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel {

// A parsed JSON text together with every member whose key its object had already named.
struct JsonDocument {
  nlohmann::json root;
  // JSON pointers ("/microsoft/access_token") of members given more than once; the last one wins
  // in `root`.
  std::set<std::string> duplicate_members;
};

// Records nest a few levels at most; a text nested deeper is refused before it costs anything.
inline constexpr size_t kMaxJsonRecordDepth = 32;

// Parses `text` as exactly one JSON value followed only by JSON white space. Errors: the parser's
// message, "JSON nested deeper than 32 levels" (arrays and objects inside one another), or
// "trailing characters" when something follows the value.
Result<JsonDocument> parse_json_document(std::string_view text);

// Reads the fields of one record held in a JsonDocument. Copyable; refers to the document, which
// must outlive it.
class JsonRecordReader {
 public:
  // Opens `value` (found at `pointer` in `doc`) as a record whose members are `fields`, in order.
  // An object is read by key; an array must hold exactly one value per field, in field order.
  // Anything else fails with "invalid type: expected a record".
  static Result<JsonRecordReader> open(const JsonDocument& doc, const nlohmann::json& value,
                                       std::string pointer, std::vector<std::string> fields);
  // Opens the document's root.
  static Result<JsonRecordReader> open_root(const JsonDocument& doc, std::vector<std::string> fields);

  // The member's value, or nullptr when it is missing. Fails with "duplicate field `{}`".
  Result<const nlohmann::json*> get(std::string_view name) const;

  // Typed readers. "optional" members take null or a missing key as absent; the others take a
  // missing key as `fallback` and fail on null. Any other JSON type fails with "invalid type: ...".
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<std::string> text(std::string_view name, std::string fallback = {}) const;
  Result<std::optional<int64_t>> optional_i64(std::string_view name) const;
  Result<std::optional<uint64_t>> optional_u64(std::string_view name) const;
  Result<int64_t> i64(std::string_view name, int64_t fallback) const;
  Result<uint64_t> u64(std::string_view name, uint64_t fallback) const;
  Result<bool> boolean(std::string_view name, bool fallback) const;
  Result<std::vector<std::string>> text_list(std::string_view name) const;
  // A nested record; null or missing gives nullopt.
  Result<std::optional<JsonRecordReader>> optional_record(std::string_view name,
                                                          std::vector<std::string> fields) const;

 private:
  JsonRecordReader(const JsonDocument& doc, const nlohmann::json& value, std::string pointer,
                   std::vector<std::string> fields)
      : doc_(&doc), value_(&value), pointer_(std::move(pointer)), fields_(std::move(fields)) {}
  std::string member_pointer(std::string_view name) const;

  const JsonDocument* doc_;
  const nlohmann::json* value_;
  std::string pointer_;
  std::vector<std::string> fields_;
};

// Writes a record indented by two spaces, members in insertion order, no line break after the
// closing brace; texts escape only '"', '\\' and control characters; invalid UTF-8 becomes U+FFFD.
std::string to_pretty_json(const nlohmann::ordered_json& record);

// Writes a free-form value compactly with object members in ascending byte order of their keys, the
// form sent to services.
std::string to_compact_json(const nlohmann::json& value);

}  // namespace corvanel
