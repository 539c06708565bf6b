// Compact JSON written straight into one text, member by member, for the records too large to
// pass through a JSON tree first (the overview, with a picture per world). The text is the one
// compact_json (views/json_text.h) would give for the same values: no blank between tokens,
// non-ASCII written unescaped, control characters escaped, bytes that are not UTF-8 replaced by
// U+FFFD.
//
// The writer does not check that keys and values alternate: the record writers call it in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

class JsonWriter {
 public:
  // `expected_bytes` is reserved up front, so a text of about that size is written without being
  // moved as it grows.
  explicit JsonWriter(size_t expected_bytes = 0);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member's name; its value follows.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(uint64_t value);
  void number(int64_t value);
  void boolean(bool value);
  void null();
  void string_or_null(const std::optional<std::string>& text);
  void number_or_null(std::optional<int64_t> value);

  // The text written; the writer is left empty.
  std::string take();

 private:
  void before_value();
  std::string out_;
  bool after_value_ = false;
};

}  // namespace corvanel
