/*
 * Pins down the record's file format and its handling on disk. One table checks exact output text
 * and parses it back; another feeds hand-written files through both readers, in a fresh temporary
 * vault per row. The remaining tests cover replacing a file, the error when the world folder is
 * absent, and the list of past folder names. The expected strings are a contract with files
 * already written, so a format change shows up here first.
 */
#include "vault/meta.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace corvanel {
namespace {

TEST(MetaFile, WritesTheExactByteForm) {
  Meta full;
  full.origin_folder = "abc=";
  full.origin = "local";
  full.source = "minecraft";
  // Negative on purpose: this field is signed, while `size_bytes` is not and refuses -1 in the
  // next test.
  full.source_last_played = -7;
  full.synced_at = 1700000000;
  // The largest `uint64_t`, 2^64 - 1: passing through a signed integer or a double on the way
  // would change it.
  full.size_bytes = 18446744073709551615ull;
  full.past_folders = {"abc=", "x\"y\\z"};
  full.snapshot_fingerprint = "1-3-d209f346ff86b066";
  full.snapshot_file = "20240101-120000.mcworld";
  full.snapshot_size = 4096;
  full.realm_slot = "123456/2";

  Meta slot_only;
  slot_only.realm_slot = "9/1";

  Meta texts;
  texts.origin = "a\b\t\n\f\r\x01\x1f\x7f é 世";

  struct Case {
    const char* what;
    Meta meta;
    std::string text;
  } cases[] = {
      {"empty", Meta{},
       "{\n  \"origin_folder\": null,\n  \"origin\": \"\",\n  \"source_last_played\": null,\n"
       "  \"synced_at\": null,\n  \"size_bytes\": null,\n  \"past_folders\": []\n}"},
      {"full", full,
       "{\n  \"origin_folder\": \"abc=\",\n  \"origin\": \"local\",\n  \"source\": \"minecraft\",\n"
       "  \"source_last_played\": -7,\n  \"synced_at\": 1700000000,\n"
       "  \"size_bytes\": 18446744073709551615,\n  \"past_folders\": [\n    \"abc=\",\n"
       "    \"x\\\"y\\\\z\"\n  ],\n  \"snapshot_fingerprint\": \"1-3-d209f346ff86b066\",\n"
       "  \"snapshot_file\": \"20240101-120000.mcworld\",\n  \"snapshot_size\": 4096,\n"
       "  \"realm_slot\": \"123456/2\"\n}"},
      {"no source, slot last", slot_only,
       "{\n  \"origin_folder\": null,\n  \"origin\": \"\",\n  \"source_last_played\": null,\n"
       "  \"synced_at\": null,\n  \"size_bytes\": null,\n  \"past_folders\": [],\n"
       "  \"realm_slot\": \"9/1\"\n}"},
      {"escapes", texts,
       "{\n  \"origin_folder\": null,\n  \"origin\": \"a\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é 世\",\n"
       "  \"source_last_played\": null,\n  \"synced_at\": null,\n  \"size_bytes\": null,\n"
       "  \"past_folders\": []\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meta_to_json(c.meta), c.text) << c.what;
    auto back = parse_meta(c.text);
    ASSERT_TRUE(back.ok()) << c.what << ": " << back.error().text();
    // `Meta` compares all its fields, so a field that is written but not read back fails here, as
    // does an absent value that returns as a present one.
    EXPECT_EQ(*back, c.meta) << c.what;
  }
}

TEST(MetaFile, ReadsByTheRecordRuleAndFallsBackToTheEmptyRecord) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file at all
    // An empty string is not the same as nullptr: the row with the key "Origin" is a valid record
    // whose unknown key is skipped, leaving `origin` empty.
    const char* origin;  // expected origin; nullptr: the empty Meta
    const char* error = "";  // the parse error, when it matters
  } cases[] = {
      {"missing file", nullptr, nullptr},
      {"empty file", "", nullptr},
      {"origin null", R"({"origin": null})", nullptr},
      {"origin twice", R"({"origin": "a", "origin": "b"})", nullptr, "duplicate field `origin`"},
      {"unknown nested key skipped", R"({"origin": "local", "extra": [1, {"origin": 2}]})", "local"},
      {"second object after it", R"({"origin": "local"}{"origin": "x"})", nullptr},
      {"blank lines after it", "{\"origin\": \"local\"}\n\r\n\t  \n", "local"},
      {"negative size", R"({"origin": "local", "size_bytes": -1})", nullptr},
      {"fractional size", R"({"origin": "local", "size_bytes": 1.5})", nullptr},
      {"text in past_folders' place", R"({"origin": "local", "past_folders": "a"})", nullptr},
      {"null past_folders", R"({"origin": "local", "past_folders": null})", nullptr},
      {"number for a text", R"({"origin": "local", "source": 3})", nullptr},
      {"optional nulls", R"({"origin": "local", "source": null, "realm_slot": null, "synced_at": null})", "local"},
      {"keys are case-sensitive", R"({"Origin": "local"})", ""},
      {"array form", R"([null, "imported", null, null, null, null, [], null, null, null, null])", "imported"},
      {"array form without snapshot_size", R"([null, "imported", null, null, null, null, [], null, null, null])", "imported"},
      {"truncated", "{\n  \"origin_folder\": \"abc\",\n  \"ori", nullptr},
  };
  for (const Case& c : cases) {
    testing::TempDir vault;
    // The world folder exists in every row, so the "missing file" row lacks only meta.json itself.
    std::filesystem::create_directories(vault / "library" / "w1");
    if (c.text) testing::write_file(meta_path(vault.path(), "w1"), c.text);
    const Meta m = read_meta(vault.path(), "w1");
    if (!c.origin) {
      EXPECT_EQ(m, Meta{}) << c.what;
      // Equality with `Meta{}` alone would also hold for a valid record with nothing in it; the
      // checked reader shows that the text was really refused.
      EXPECT_FALSE(read_meta_checked(vault.path(), "w1").ok()) << c.what;
    } else {
      EXPECT_EQ(m.origin, c.origin) << c.what;
      EXPECT_TRUE(read_meta_checked(vault.path(), "w1").ok()) << c.what;
    }
    // The default "" starts with a null character, so rows without an expected message skip this.
    // A row that has one must also have a text, since `parse_meta` cannot take nullptr.
    if (*c.error) {
      auto parsed = parse_meta(c.text);
      ASSERT_FALSE(parsed.ok()) << c.what;
      EXPECT_EQ(parsed.error().text(), c.error) << c.what;
    }
  }
}

TEST(MetaFile, WriteReplacesTheWholeFileAndNeedsTheWorldFolder) {
  testing::TempDir vault;
  Meta m;
  m.origin = "local";
  m.past_folders = {"a"};

  // library/w1 does not exist yet: the write must fail with the path in its message rather than
  // create the folder.
  auto missing = write_meta(vault.path(), "w1", m);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "writing " + (vault.path() / "library" / "w1" / "meta.json").string() +
                                        ": No such file or directory");

  std::filesystem::create_directories(vault / "library" / "w1");
  // Longer than the new record and not JSON: leftover bytes from an overwrite in place would break
  // the exact comparison below, and a damaged old file must not stop the write.
  testing::write_file(meta_path(vault.path(), "w1"), std::string(4096, 'x'));
  ASSERT_TRUE(write_meta(vault.path(), "w1", m).ok());
  EXPECT_EQ(read_meta(vault.path(), "w1"), m);
  EXPECT_EQ(testing::read_file(meta_path(vault.path(), "w1")), meta_to_json(m));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(vault / "library" / "w1")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"meta.json"});  // no temporary file left behind
}

TEST(MetaFile, PastFoldersMatchExactlyAndHoldEachNameOnce) {
  Meta m;
  // The third and fifth names are repeats and are dropped, while "abc=" differs from "AbC=" in
  // case and is kept, which leaves three.
  for (const char* f : {"AbC=", "x", "AbC=", "abc=", "x"}) add_past_folder(m, f);
  EXPECT_EQ(m.past_folders, (std::vector<std::string>{"AbC=", "x", "abc="}));
  // Set afresh without "abc=", so that looking it up below tests case alone; "AbC" then shows that
  // a prefix is no match.
  m.past_folders = {"AbC=", "x"};
  EXPECT_TRUE(past_folders_contains(m, "AbC="));
  EXPECT_TRUE(past_folders_contains(m, "x"));
  EXPECT_FALSE(past_folders_contains(m, "abc="));
  EXPECT_FALSE(past_folders_contains(m, "AbC"));
  // An empty list does not hold even the empty name.
  EXPECT_FALSE(past_folders_contains(Meta{}, ""));
}

}  // namespace
}  // namespace corvanel
