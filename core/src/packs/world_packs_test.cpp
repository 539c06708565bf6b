/*
 * Checks the world pack readers on JSON files written into a temporary world folder, so file
 * names, parsing and the size bound are exercised through the public functions. Results are
 * flattened into short texts, which lets one comparison cover both content and order. Bad input is
 * expected to give empty results, not errors.
 */
#include "packs/world_packs.h"

#include <gtest/gtest.h>

#include "packs/installed_packs.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_file;

std::vector<std::string> ids(const std::vector<WorldPackRef>& refs) {
  std::vector<std::string> out;
  for (const WorldPackRef& r : refs) out.push_back(r.pack_id + "@" + r.version);
  return out;
}

TEST(ReadWorldPackRefs, ReadsBothListsInFileOrder) {
  TempDir world;
  // Of six entries three come out: the one without pack_id, the one whose pack_id is 7 and the
  // bare text are dropped. A version may be an array or a text holding one, and a missing version
  // reads as "?".
  write_file(world / "world_resource_packs.json",
             "\xEF\xBB\xBF[{\"pack_id\": \"a-1\", \"version\": [1, 0, 2]}, {\"version\": [1]}, {\"pack_id\": 7},"
             " \"text\", {\"pack_id\": \"\", \"version\": \"[2, 1]\"}, {\"pack_id\": \"b-2\"}]");
  WorldPackRefs refs = read_world_pack_refs(world.path());
  EXPECT_EQ(ids(refs.resource), (std::vector<std::string>{"a-1@1.0.2", "@2.1", "b-2@?"}));
  EXPECT_TRUE(refs.behavior.empty());
}

TEST(ReadWorldPackRefs, UnreadableFilesGiveEmptyLists) {
  // The last case is valid JSON followed by spaces, which the parser would accept, so only the
  // size bound can reject it.
  const std::pair<const char*, std::string> cases[] = {
      {"object", "{\"pack_id\": \"a\"}"},
      {"comment", "// x\n[{\"pack_id\": \"a\"}]"},
      {"trailing comma", "[{\"pack_id\": \"a\"},]"},
      {"not UTF-8", "[{\"pack_id\": \"\xff\"}]"},
      {"larger than a pack text", "[{\"pack_id\": \"a\"}]" + std::string(kMaxPackTextBytes, ' ')},
  };
  for (const auto& [label, content] : cases) {
    TempDir world;
    write_file(world / "world_behavior_packs.json", content);
    EXPECT_TRUE(read_world_pack_refs(world.path()).behavior.empty()) << label;
  }
}

TEST(ReadWorldPackHistory, ChoosesNamesAndGivesBothIds) {
  TempDir world;
  // The first entry lists fr_FR before de_DE and still gives "Burg", since key order decides. In
  // the fourth, the number under de_DE is passed over for the text under fr_FR, while the empty
  // "aa" in the sixth counts as the chosen text and drops the entry.
  write_file(world / "world_resource_pack_history.json", R"({"packs": [
      {"name": {"fr_FR": "Chateau", "de_DE": "Burg"}, "uuid": "a-b", "source_uuid": "c-d"},
      {"name": {"de_DE": "Burg", "en_US": "Castle"}, "uuid": "", "source_uuid": "e-f"},
      {"name": "Plain", "uuid": "1-2"},
      {"name": {"de_DE": 5, "fr_FR": "Zweite"}, "uuid": "3"},
      {"name": "", "uuid": "skipped-empty-name"},
      {"name": {"aa": "", "bb": "later"}, "uuid": "skipped-empty-first"},
      {"name": 5, "uuid": "skipped-number"},
      {"uuid": "skipped-no-name"},
      {"name": "No ids", "uuid": 5}
  ]})");
  write_file(world / "world_behavior_pack_history.json", R"({"packs": [{"name": "Rules", "source_uuid": "r-1"}]})");
  const std::vector<PackHistoryEntry> history = read_world_pack_history(world.path());
  std::vector<std::string> got;
  for (const PackHistoryEntry& e : history) got.push_back(e.id + "=" + e.name);
  // Resource history comes before behavior history, and uuid before source_uuid within a pack.
  EXPECT_EQ(got, (std::vector<std::string>{"ab=Burg", "cd=Burg", "ef=Castle", "12=Plain", "3=Zweite", "r1=Rules"}));
}

TEST(ReadWorldPackHistory, MissingOrBadFilesAddNothing) {
  TempDir world;
  EXPECT_TRUE(read_world_pack_history(world.path()).empty());
  // Both files are valid JSON of the wrong shape: packs is an object here, and the other file is
  // an array at the top.
  write_file(world / "world_resource_pack_history.json", "{\"packs\": {}}");
  write_file(world / "world_behavior_pack_history.json", "[1, 2]");
  EXPECT_TRUE(read_world_pack_history(world.path()).empty());
  // A history past the pack text bound is not read, however well formed.
  write_file(world / "world_behavior_pack_history.json",
             R"({"packs": [{"name": "Rules", "source_uuid": "r-1"}]})" + std::string(kMaxPackTextBytes, ' '));
  EXPECT_TRUE(read_world_pack_history(world.path()).empty());
}

TEST(StripDashes, RemovesEveryDashKeepsCase) {
  EXPECT_EQ(strip_dashes("AbC-1-2--3"), "AbC123");
  EXPECT_EQ(strip_dashes(""), "");
}

}  // namespace
}  // namespace corvanel
