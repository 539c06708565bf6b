/*
 * Appends JSON tokens to one string, with a single flag, after_value_, deciding where commas go.
 * Values and keys pass through before_value, which writes the comma when something precedes them
 * at the same level. Opening brackets and keys clear the flag and closing brackets set it, so no
 * stack of nesting levels is needed.
 */
#include "views/json_writer.h"

#include <charconv>

#include "util/text.h"
#include "views/json_text.h"

namespace corvanel {
namespace {

// The unsigned type matters: as negative signed chars, the bytes of "é" would count as below 0x20.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

// Valid UTF-8 is written in runs between the bytes that need an escape (a data URL is one run).
void append_valid_string(std::string& out, std::string_view text) {
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    append_escaped(out, c);
    // For a"b the quote at index 1 flushes "a", and the next run starts at 2.
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

template <typename Int>
void append_number(std::string& out, Int value) {
  // The longest values, the uint64_t maximum and the int64_t minimum, take 20 characters, so
  // to_chars always has room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

JsonWriter::JsonWriter(size_t expected_bytes) { out_.reserve(expected_bytes); }

void JsonWriter::before_value() {
  if (after_value_) out_ += ',';
  after_value_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  after_value_ = false;
}

void JsonWriter::end_object() {
  out_ += '}';
  // The closed object is itself a value of its parent, so even an empty one needs a comma before
  // its next sibling.
  after_value_ = true;
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  after_value_ = false;
}

void JsonWriter::end_array() {
  out_ += ']';
  after_value_ = true;
}

void JsonWriter::key(std::string_view name) {
  string(name);
  out_ += ':';
  // The key took the comma; clearing the flag keeps another from landing between the colon and the
  // value.
  after_value_ = false;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  if (is_valid_utf8(text)) return append_valid_string(out_, text);
  // Where the replacement characters go is the one JSON writer's rule, so it writes this text.
  out_ += compact_json(nlohmann::json(std::string(text))).value_or("\"\"");
}

void JsonWriter::number(uint64_t value) {
  before_value();
  append_number(out_, value);
}

void JsonWriter::number(int64_t value) {
  before_value();
  append_number(out_, value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::string_or_null(const std::optional<std::string>& text) {
  if (text) {
    string(*text);
  } else {
    null();
  }
}

void JsonWriter::number_or_null(std::optional<int64_t> value) {
  if (value) {
    number(*value);
  } else {
    null();
  }
}

std::string JsonWriter::take() {
  after_value_ = false;
  return std::move(out_);
}

}  // namespace corvanel
