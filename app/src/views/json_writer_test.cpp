#include "views/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "views/json_text.h"

namespace corvanel {
namespace {

// The writer's text for a string is the one JSON writer's, escapes and replacements alike.
TEST(JsonWriter, StringsComeOutAsTheJsonWriterWritesThem) {
  const std::string cases[] = {
      "",
      "plain",
      "data:image/jpeg;base64,/9j/4AAQSkZJRg==",
      "\"quoted\" back\\slash/solidus",
      std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
      std::string("nul\0inside", 10),
      "é 世界 🌍",
      "bad\xff",                 // a byte that is never UTF-8
      "\xc3",                    // a sequence cut short at the end
      "\xe4\xb8 next",           // cut short before an ASCII byte
      "\x80\x80 lone",           // continuation bytes alone
      "\xc0\xaf overlong",
      "\xed\xa0\x80 surrogate",
      "\xf4\x90\x80\x80 too high",
  };
  for (const std::string& text : cases) {
    JsonWriter out;
    out.string(text);
    EXPECT_EQ(out.take(), compact_json(nlohmann::json(text)).value_or("?")) << ::testing::PrintToString(text);
  }
}

TEST(JsonWriter, MembersAndElementsAreSeparatedByCommasOnly) {
  JsonWriter out;
  out.begin_object();
  out.key("a");
  out.begin_array();
  out.end_array();
  out.key("b");
  out.begin_array();
  out.number(std::numeric_limits<uint64_t>::max());
  out.number(std::numeric_limits<int64_t>::min());
  out.boolean(false);
  out.null();
  out.begin_object();
  out.end_object();
  out.end_array();
  out.key("c");
  out.string_or_null(std::nullopt);
  out.key("d");
  out.number_or_null(int64_t{-1});
  out.end_object();
  EXPECT_EQ(out.take(), R"({"a":[],"b":[18446744073709551615,-9223372036854775808,false,null,{}],"c":null,"d":-1})");
}

}  // namespace
}  // namespace corvanel
