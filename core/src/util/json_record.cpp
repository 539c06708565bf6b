/*
 * Parses JSON text into a DOM while noting repeated keys, then reads typed fields from it and
 * serialises values. parse_json_document drives a SAX builder that fills a JsonDocument; the typed
 * readers of JsonRecordReader all fetch their member through get, which refuses one noted as
 * repeated. The two halves meet in the JSON pointer, which builder and reader must spell alike. A
 * repeated key therefore does not fail the parse, only the reading of that field.
 */
#include "util/json_record.h"

#include <limits>

namespace corvanel {
namespace {

using json = nlohmann::json;

// Escapes as JSON Pointer requires, so a key holding a slash cannot pass for two levels: "a/b~"
// becomes "a~1b~0".
std::string escape_pointer_token(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the DOM like nlohmann's own parser, but records repeated keys instead of silently
// keeping the last one, and refuses nesting deeper than a record can have. Each open level keeps
// only its own step of the path; a duplicate's pointer is joined from them when it is found.
class DuplicateAwareBuilder : public nlohmann::json_sax<json> {
 public:
  explicit DuplicateAwareBuilder(JsonDocument& doc) : doc_(doc) {}

  bool null() override { return add(json(nullptr)); }
  bool boolean(bool v) override { return add(json(v)); }
  bool number_integer(number_integer_t v) override { return add(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(json(v)); }
  bool string(string_t& v) override { return add(json(std::move(v))); }
  bool binary(binary_t& v) override { return add(json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    Frame& top = stack_.back();
    top.key = k;
    // The key arrives before its value, so contains() sees only earlier members. In {"a":1,"a":2}
    // the second "a" records "/a", and its value then overwrites the 1.
    if (top.node->contains(k)) doc_.duplicate_members.insert(pointer_to_key());
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Returning false stops the parser, so the message is kept here for parse_json_document to
    // return.
    error_ = ex.what();
    return false;
  }

  bool complete() const { return done_; }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    // Points into doc_.root. A container gains members only while it is the top frame, when none
    // of its children is open, so a growing array cannot invalidate a pointer held on the stack.
    json* node;
    std::string step;  // "/" and this value's key (escaped) or index in its parent; empty for the root
    std::string key;   // in an object: the key of the member being read
  };

  // The JSON pointer of the member the top object is reading.
  std::string pointer_to_key() const {
    std::string pointer;
    // In {"a":[{"b":1}]} the open frames hold the steps "", "/a" and "/0", so key "b" gives
    // "/a/0/b".
    for (const Frame& frame : stack_) pointer += frame.step;
    return pointer + "/" + escape_pointer_token(stack_.back().key);
  }

  // Places `v` where the parser is and returns the node and its step from its parent.
  std::pair<json*, std::string> place(json v) {
    if (stack_.empty()) {
      doc_.root = std::move(v);
      return {&doc_.root, ""};
    }
    Frame& top = stack_.back();
    if (top.node->is_object()) {
      json& slot = (*top.node)[top.key];
      slot = std::move(v);
      return {&slot, "/" + escape_pointer_token(top.key)};
    }
    // The size before the push is the index the new element will have.
    const size_t index = top.node->size();
    top.node->push_back(std::move(v));
    return {&top.node->back(), "/" + std::to_string(index)};
  }
  bool add(json v) {
    place(std::move(v));
    // With no container open, the value just placed was the root itself, so a lone scalar
    // completes the document.
    if (stack_.empty()) done_ = true;
    return true;
  }
  bool open(json v) {
    // Tested before the value is placed: the 32nd nested container still opens and the 33rd stops
    // the parse. Scalars are not counted, as they never open a frame.
    if (stack_.size() >= kMaxJsonRecordDepth) {
      error_ = "JSON nested deeper than " + std::to_string(kMaxJsonRecordDepth) + " levels";
      return false;
    }
    auto [node, step] = place(std::move(v));
    stack_.push_back({node, std::move(step), {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  JsonDocument& doc_;
  std::vector<Frame> stack_;
  bool done_ = false;
  std::string error_;
};

Error wrong_type(std::string_view name, std::string_view expected) {
  return Error("invalid type for `" + std::string(name) + "`: expected " + std::string(expected));
}

}  // namespace

Result<JsonDocument> parse_json_document(std::string_view text) {
  JsonDocument doc;
  DuplicateAwareBuilder builder(doc);
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  if (ok) return doc;
  // The last argument of sax_parse makes it demand the end of input after the value. A failure
  // once the root is complete can thus only come from what follows it, as in "{} x", and the
  // parser's own message is passed over.
  if (builder.complete()) return Error("trailing characters");
  return Error(builder.error().empty() ? "invalid JSON" : builder.error());
}

Result<JsonRecordReader> JsonRecordReader::open(const JsonDocument& doc, const nlohmann::json& value,
                                                std::string pointer, std::vector<std::string> fields) {
  if (value.is_object()) return JsonRecordReader(doc, value, std::move(pointer), std::move(fields));
  if (value.is_array()) {
    // get indexes the array by field position without a bounds check, so the lengths must be equal
    // here.
    if (value.size() != fields.size()) {
      return Error("invalid length " + std::to_string(value.size()) + ", expected " +
                   std::to_string(fields.size()) + " members");
    }
    return JsonRecordReader(doc, value, std::move(pointer), std::move(fields));
  }
  return Error("invalid type: expected a record");
}

Result<JsonRecordReader> JsonRecordReader::open_root(const JsonDocument& doc, std::vector<std::string> fields) {
  return open(doc, doc.root, "", std::move(fields));
}

std::string JsonRecordReader::member_pointer(std::string_view name) const {
  return pointer_ + "/" + escape_pointer_token(name);
}

Result<const nlohmann::json*> JsonRecordReader::get(std::string_view name) const {
  if (value_->is_array()) {
    // An array has no keys, so a field's place in fields_ is its index: with fields "id" and
    // "name", "name" reads element 1. A name outside fields_ counts as missing.
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == name) return &(*value_)[i];
    }
    return static_cast<const json*>(nullptr);
  }
  // This has to come before the lookup, because root holds only the last of the repeated values
  // and find would return it as if it were the sole one.
  if (doc_->duplicate_members.count(member_pointer(name))) {
    return Error("duplicate field `" + std::string(name) + "`");
  }
  auto it = value_->find(std::string(name));
  if (it == value_->end()) return static_cast<const json*>(nullptr);
  return &*it;
}

Result<std::optional<std::string>> JsonRecordReader::optional_text(std::string_view name) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return wrong_type(name, "a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::string> JsonRecordReader::text(std::string_view name, std::string fallback) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  if (!v) return fallback;
  if (!v->is_string()) return wrong_type(name, "a string");
  return v->get<std::string>();
}

Result<std::optional<int64_t>> JsonRecordReader::optional_i64(std::string_view name) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  if (!v || v->is_null()) return std::optional<int64_t>();
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
  // too, so they are range-checked first. 9223372036854775808, one above the largest int64_t, is
  // refused here, while -1 goes on to the signed branch.
  if (v->is_number_unsigned()) {
    const auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return wrong_type(name, "an i64");
    return std::optional<int64_t>(static_cast<int64_t>(u));
  }
  if (!v->is_number_integer()) return wrong_type(name, "an i64");
  return std::optional<int64_t>(v->get<int64_t>());
}

Result<std::optional<uint64_t>> JsonRecordReader::optional_u64(std::string_view name) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  if (!v || v->is_null()) return std::optional<uint64_t>();
  // Negative numbers and fractions are stored as other number kinds, so -1 and 1.5 both fail here.
  if (!v->is_number_unsigned()) return wrong_type(name, "a u64");
  return std::optional<uint64_t>(v->get<uint64_t>());
}

Result<int64_t> JsonRecordReader::i64(std::string_view name, int64_t fallback) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  if (!v) return fallback;
  // optional_i64 would turn null into an empty optional, so null is refused first; the dereference
  // below then has a value.
  if (v->is_null()) return wrong_type(name, "an i64");
  CV_TRY_ASSIGN(auto value, optional_i64(name));
  return *value;
}

Result<uint64_t> JsonRecordReader::u64(std::string_view name, uint64_t fallback) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  if (!v) return fallback;
  // Refused for the same reason as in i64: the optional below must not be empty.
  if (v->is_null()) return wrong_type(name, "a u64");
  CV_TRY_ASSIGN(auto value, optional_u64(name));
  return *value;
}

Result<bool> JsonRecordReader::boolean(std::string_view name, bool fallback) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  if (!v) return fallback;
  if (!v->is_boolean()) return wrong_type(name, "a boolean");
  return v->get<bool>();
}

Result<std::vector<std::string>> JsonRecordReader::text_list(std::string_view name) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  std::vector<std::string> out;
  if (!v) return out;
  if (!v->is_array()) return wrong_type(name, "a sequence");
  // One element that is not a string fails the whole list; nothing is skipped or converted.
  for (const json& e : *v) {
    if (!e.is_string()) return wrong_type(name, "a sequence of strings");
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<std::optional<JsonRecordReader>> JsonRecordReader::optional_record(
    std::string_view name, std::vector<std::string> fields) const {
  CV_TRY_ASSIGN(const json* v, get(name));
  if (!v || v->is_null()) return std::optional<JsonRecordReader>();
  // In the array form the builder named the step by index, so the pointer needs the index too or
  // repeated keys inside the nested record would go unnoticed. Array elements are contiguous, so
  // the distance from the first is the index: the third member under "/a" gives "/a/2".
  std::string pointer = value_->is_array() ? pointer_ + "/" + std::to_string(v - &(*value_)[0])
                                           : member_pointer(name);
  CV_TRY_ASSIGN(auto reader, open(*doc_, *v, std::move(pointer), std::move(fields)));
  return std::optional<JsonRecordReader>(std::move(reader));
}

std::string to_pretty_json(const nlohmann::ordered_json& record) {
  // With the default error handler dump would throw on invalid UTF-8.
  return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_compact_json(const nlohmann::json& value) {
  // An indent of -1 puts everything on one line. The key order comes from the type: nlohmann::json
  // keeps its members sorted, unlike the ordered_json above.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvanel
