/*
 * Checks the JSON record reader from text to typed field: text is parsed into a document, a reader
 * is opened on its root with a list of field names, and values are asked for by name. Parsing
 * itself rejects trailing text and deep nesting, while a repeated member is only noted in the
 * document and left for the record reader to refuse. The last test covers the writers, which take
 * nlohmann values.
 */
#include "util/json_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/limited_child.h"

namespace corvanel {
namespace {

// A failure in parsing, opening or reading comes back through the same Result, so callers see that
// the text was refused but not at which step. The result owns its string and so outlives the local
// document.
Result<std::optional<std::string>> read_name(std::string_view text) {
  CV_TRY_ASSIGN(JsonDocument doc, parse_json_document(text));
  CV_TRY_ASSIGN(JsonRecordReader r, JsonRecordReader::open_root(doc, {"name", "size"}));
  return r.optional_text("name");
}

TEST(JsonRecord, ReadsByTheSharedRule) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;  // expected when ok; nullptr for absent
  } cases[] = {
      {R"({"name":"a"})", true, "a"},
      {"{\"name\":\"a\"}\n\r\t ", true, "a"},
      {R"({"name":null})", true, nullptr},
      {R"({})", true, nullptr},
      {R"({"other":{"name":[1,{"x":2}]},"name":"b"})", true, "b"},
      {R"({"other":1,"other":2,"name":"c"})", true, "c"},  // unknown keys may repeat
      {R"(["d", 5])", true, "d"},
      {R"(["d"])", false, nullptr},
      {R"({"name":"a","name":"b"})", false, nullptr},
      {R"({"name":1})", false, nullptr},
      {R"({"name":"a"} x)", false, nullptr},
      {R"({"name":"a"}{})", false, nullptr},
      {"", false, nullptr},
      {"5", false, nullptr},
  };
  for (const Case& c : cases) {
    auto r = read_name(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text << (r.ok() ? "" : " -> " + r.error().text());
    if (!c.ok) continue;
    if (c.name) {
      // value_or turns a missing name into a plain mismatch instead of a read of an empty
      // optional.
      EXPECT_EQ(r->value_or("<absent>"), c.name) << c.text;
    } else {
      EXPECT_FALSE(r->has_value()) << c.text;
    }
  }
}

TEST(JsonRecord, NamesTheDuplicateAndTrailingText) {
  auto dup = read_name(R"({"name":"a","name":"b"})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().text(), "duplicate field `name`");
  auto trailing = parse_json_document("{} x");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().text(), "trailing characters");
}

// Parsing and opening both succeed here although `token` repeats; the refusal comes only when that
// field is read.
TEST(JsonRecord, DetectsDuplicatesInNestedRecords) {
  auto doc = parse_json_document(R"({"inner":{"token":"a","token":"b"}})");
  ASSERT_TRUE(doc.ok());
  auto root = JsonRecordReader::open_root(*doc, {"inner"});
  ASSERT_TRUE(root.ok());
  auto inner = root->optional_record("inner", {"token"});
  ASSERT_TRUE(inner.ok());
  ASSERT_TRUE(inner->has_value());
  EXPECT_FALSE((*inner)->text("token").ok());
}

TEST(JsonRecord, DuplicatesAreNamedByTheirWholePointer) {
  auto doc = parse_json_document(
      R"({"a":[1,{"k":1,"k":2}],"b~/c":{"x":{"y":1,"y":2}},"z":[[{"q":1,"q":2}]],"top":1,"top":2})");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  // Names are escaped as in JSON Pointer: in `b~/c` the ~ becomes ~0 and the / becomes ~1, giving
  // /b~0~1c. List elements count from 0, so the record after the 1 in `a` is /a/1.
  EXPECT_EQ(doc->duplicate_members, (std::set<std::string>{"/a/1/k", "/b~0~1c/x/y", "/z/0/0/q", "/top"}));
}

std::string nested(size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonRecord, NestingIsBoundedToWhatRecordsNeed) {
  // Named so that it outlives the table, whose rows keep only its c_str() pointer.
  const std::string too_deep = "JSON nested deeper than 32 levels";
  // Lists and records count towards one limit: 31 records around an empty list make 32 levels and
  // parse, while 20 lists around 20 records make 40 and fail.
  const struct {
    std::string text;
    const char* error;  // nullptr: parses
  } cases[] = {
      {nested(32, "[", "1", "]"), nullptr},
      {nested(31, "{\"a\":", "[]", "}"), nullptr},
      {nested(33, "[", "1", "]"), too_deep.c_str()},
      {nested(33, "{\"a\":", "1", "}"), too_deep.c_str()},
      {nested(20, "[", nested(20, "{\"a\":", "1", "}"), "]"), too_deep.c_str()},
  };
  for (const auto& c : cases) {
    auto doc = parse_json_document(c.text);
    if (!c.error) {
      EXPECT_TRUE(doc.ok()) << c.text << " -> " << doc.error().text();
    } else {
      ASSERT_FALSE(doc.ok()) << c.text;
      EXPECT_EQ(doc.error().text(), c.error) << c.text;
    }
  }
}

TEST(JsonRecord, A256KilobyteRunOfOpenBracketsFailsAtOnceInLittleMemory) {
  const std::string text(256 * 1024, '[');
  testing::ChildLimits limits{.seconds = 5};
  if (testing::address_space_caps_work()) limits.extra_address_space = 64 << 20;
  const auto outcome = testing::run_in_limited_child(
      [&] {
        // The text opens 262144 levels, far past the limit of 32, and the depth error must come
        // before any complaint about the missing closing brackets.
        auto doc = parse_json_document(text);
        return !doc.ok() && doc.error().text() == "JSON nested deeper than 32 levels" ? 0 : 1;
      },
      limits);
  EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

// -1 is refused as unsigned but reads as signed; 1.0 is refused as unsigned although its value is
// whole; 18446744073709551615 is 2^64 - 1, the largest unsigned value and beyond the signed
// maximum of 9223372036854775807.
TEST(JsonRecord, NumbersKeepTheirKind) {
  auto doc = parse_json_document(R"({"a":-1,"b":1.0,"c":18446744073709551615})");
  ASSERT_TRUE(doc.ok());
  auto r = JsonRecordReader::open_root(*doc, {"a", "b", "c"});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->optional_u64("a").ok());
  EXPECT_EQ(*r->optional_i64("a").value(), -1);
  EXPECT_FALSE(r->optional_u64("b").ok());
  EXPECT_EQ(*r->optional_u64("c").value(), 18446744073709551615ull);
  EXPECT_FALSE(r->optional_i64("c").ok());
}

TEST(JsonRecord, WritesTwoSpaceIndentInFieldOrder) {
  nlohmann::ordered_json j;
  j["z"] = nullptr;
  j["a"] = "q\"\\\x01\xC3\xA9";
  j["list"] = nlohmann::ordered_json::array();
  j["items"] = {"x"};
  EXPECT_EQ(to_pretty_json(j),
            "{\n  \"z\": null,\n  \"a\": \"q\\\"\\\\\\u0001\xC3\xA9\",\n  \"list\": [],\n"
            "  \"items\": [\n    \"x\"\n  ]\n}");
  // A plain nlohmann::json keeps its keys sorted, so `b`, given first, is written after `a`, and
  // the nested object is sorted as well.
  nlohmann::json sorted = {{"b", 1}, {"a", {{"d", true}, {"c", "x"}}}};
  EXPECT_EQ(to_compact_json(sorted), R"({"a":{"c":"x","d":true},"b":1})");
}

}  // namespace
}  // namespace corvanel
