/*
 * Checks the pack reader against real files written to temporary folders, from the small text
 * rules up to the listing of a whole cache. Table tests that need files build a fresh folder for
 * each row, so nothing left by one row can reach the next, and add the row's label to the
 * assertion to name the one that failed. ASSERT stops a test where going on would read an absent
 * value, while EXPECT lets the remaining checks run. The scoped helpers act until the end of their
 * block, so they must be declared before the call under test.
 */
#include "packs/installed_packs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/test_overrides.h"
#include "platform/tree_open.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScopedUserFolders;
using testing::TempDir;
using testing::write_file;

// The argument is pasted in as raw JSON members, so callers write their own quotes and commas; an
// empty string gives an empty header object.
std::string manifest(const std::string& header_members) {
  return "{\"format_version\": 2, \"header\": {" + header_members + "}}";
}

std::vector<std::string> names_of(const std::vector<InstalledPack>& packs) {
  std::vector<std::string> out;
  for (const InstalledPack& p : packs) out.push_back(p.name);
  return out;
}

TEST(PackRoots, FindsEachPremiumCacheThatExists) {
  TempDir tmp;
  ScopedUserFolders user(tmp.path());
  // With none of the cache folders created yet, the result is an empty list rather than an error.
  EXPECT_TRUE(pack_roots().empty());

  fs::create_directories(user.roaming() / "Minecraft Bedrock" / "premium_cache");
  // The preview folder is created before the release folder, so the order checked below must come
  // from pack_roots and not from the order of creation.
  fs::create_directories(user.local() / "Packages" / "Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe" / "LocalState" /
                         "premium_cache");
  fs::create_directories(user.local() / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" /
                         "premium_cache");
  const std::vector<PackRoot> roots = pack_roots();
  // This must stop the test on a mismatch, because the lines below index the three elements
  // directly.
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0].label, "GDK");
  EXPECT_EQ(roots[0].cache_dir, user.roaming() / "Minecraft Bedrock" / "premium_cache");
  EXPECT_EQ(roots[1].label, "UWP");
  EXPECT_EQ(roots[2].label, "UWP preview");
}

TEST(PackDisplayName, NamesComeFromManifestsAndLanguageFiles) {
  struct Case {
    const char* label;
    std::string text;
    // A list of pairs rather than one text, so that a row can set up several language files and
    // show which of them wins.
    std::vector<std::pair<std::string, std::string>> lang_files;  // texts/{name}, content
    std::string expected;
  };
  // The rows follow the search in order: texts shown as they are, then which file is read first,
  // then which key wins inside a file, then how a line is cleaned. In the row "exact key wins over
  // pack.name" the "pack.name" line stands first, which shows that the search goes on past a
  // fallback. The row with two byte order marks fails if only one mark is dropped.
  const Case cases[] = {
      {"plain name, no file read", "Castle", {{"en_US.lang", "pack.name=Other"}}, "Castle"},
      {"key with a space is shown as is", "pack.castle kit", {{"en_US.lang", "pack.castle kit=Other"}},
       "pack.castle kit"},
      {"key from en_US with a comment", "pack.name", {{"en_US.lang", "pack.name=Castle Kit\t#note\n"}}, "Castle Kit"},
      {"key from en_GB only", "pack.name", {{"en_GB.lang", "pack.name=Castle Kit\r\n"}}, "Castle Kit"},
      {"no language files", "pack.name", {}, "pack.name"},
      {"en_US before en_GB", "pack.name", {{"en_GB.lang", "pack.name=GB"}, {"en_US.lang", "pack.name=US"}}, "US"},
      {"other .lang files after the two", "pack.title",
       {{"de_DE.lang", "pack.title=Burg"}, {"en_US.lang", "other=1"}}, "Burg"},
      {"extension must be exactly lang", "pack.title", {{"de_DE.LANG", "pack.title=Burg"}}, "pack.title"},
      {"exact key wins over pack.name", "pack.title", {{"en_US.lang", "pack.name=Kit\npack.title=Title"}}, "Title"},
      {"no name: pack.name", "", {{"en_US.lang", "skinpack.a=Skins A\npack.name=Kit"}}, "Kit"},
      {"no name: first skinpack entry", "", {{"en_US.lang", "x=y\nskinpack.b=Skins B\nskinpack.a=Skins A"}},
       "Skins B"},
      {"empty value ignored, later one used", "pack.name", {{"en_US.lang", "pack.name=\npack.name=  Later  "}},
       "Later"},
      {"first pack.name kept", "", {{"en_US.lang", "pack.name=First\npack.name=Second"}}, "First"},
      {"byte order marks and spaces around the key", "pack.name",
       {{"en_US.lang", "\xEF\xBB\xBF\xEF\xBB\xBF  pack.name  = Marked \t# c"}}, "Marked"},
      {"tab without # is kept", "pack.name", {{"en_US.lang", "pack.name=A\tB"}}, "A\tB"},
      {"line without = skipped", "pack.name", {{"en_US.lang", "just text\npack.name=Kit"}}, "Kit"},
      {"file without a value: next file", "", {{"en_US.lang", "x=y"}, {"en_GB.lang", "pack.name=GB"}}, "GB"},
      {"not UTF-8 is passed over", "", {{"en_US.lang", "pack.name=\xff"}, {"en_GB.lang", "pack.name=GB"}}, "GB"},
      {"nothing found, empty text", "", {{"en_US.lang", "x=y"}}, "<unnamed>"},
      {"<unnamed> is a placeholder", "<unnamed>", {{"en_US.lang", "pack.name=Kit"}}, "Kit"},
  };
  for (const Case& c : cases) {
    TempDir pack;
    // A row without language files creates no texts folder at all, so it also covers a listing
    // that fails.
    for (const auto& [file, content] : c.lang_files) write_file(pack / "texts" / file, content);
    EXPECT_EQ(pack_display_name(pack.path(), c.text), c.expected) << c.label;
  }
}

TEST(PackDisplayName, TooLargeLanguageFileIsPassedOver) {
  TempDir pack;
  // The entry is 14 bytes and the filler adds 1048576, so the file is 14 bytes over the limit. The
  // good entry at its start must still not be used, which shows that the file is refused whole and
  // not cut off at the limit.
  write_file(pack / "texts" / "en_US.lang", "pack.name=Big\n" + std::string(kMaxPackTextBytes, '#'));
  write_file(pack / "texts" / "en_GB.lang", "pack.name=Small\n");
  EXPECT_EQ(pack_display_name(pack.path(), ""), "Small");
}

TEST(VersionText, FormsOfTheVersion) {
  // The left side is JSON source, so a version given as a text carries escaped quotes of its own.
  // The row with 9223372036854775807 and 9223372036854775808 marks the edge: the first is the
  // largest signed 64-bit value and is kept, the second is dropped. An array without usable
  // numbers gives an empty text, while a value that is neither array nor text gives "?".
  const std::pair<const char*, const char*> cases[] = {
      {"[1, 2, 3]", "1.2.3"},
      {"\"[1, 2, 3]\"", "1.2.3"},
      {"\"][1 ,2, 3]]\"", "1.2.3"},
      {"\"1.0.0-beta\"", "1.0.0-beta"},
      {"[1, 2.5, 3]", "1.3"},
      {"[-1, \"x\", 9223372036854775807, 9223372036854775808]", "-1.9223372036854775807"},
      {"[]", ""},
      {"[\"a\"]", ""},
      {"7", "?"},
      {"null", "?"},
      {"{}", "?"},
  };
  for (const auto& [json_text, expected] : cases) {
    EXPECT_EQ(version_text(nlohmann::json::parse(json_text)), expected) << json_text;
  }
}

TEST(IsPlaceholderText, Rule) {
  // "pack." alone counts as a placeholder because only the prefix and the absence of spaces are
  // tested; "Pack.name" does not, since the comparison is case-sensitive.
  const std::pair<const char*, bool> cases[] = {
      {"<unnamed>", true}, {"pack.name", true}, {"pack.", true},     {"pack.castle kit", false},
      {"Pack.name", false}, {"pack", false},    {"Castle", false},   {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_placeholder_text(text), expected) << text;
}

TEST(ReadManifest, ReadsEveryField) {
  TempDir tmp;
  const fs::path pack = tmp / "kit";
  const std::string content = manifest(
      "\"uuid\": \"1111-2222\", \"name\": \"pack.name\", \"description\": \"pack.description\", "
      "\"version\": [1, 2, 3]");
  // The two byte order marks take 3 bytes each. They must not stop the manifest from being parsed,
  // and they account for the 6 in the size check at the end.
  write_file(pack / "manifest.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + content);
  const std::string lang = "pack.name=Castle Kit\npack.description=Towers and walls\n";
  write_file(pack / "texts" / "en_US.lang", lang);
  // These three bytes are no real picture; the reader goes by file name and size and does not look
  // at the content. In base64 they become "UE5H".
  write_file(pack / "pack_icon.png", "PNG");

  auto read = read_manifest(pack, "resource_packs");
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->uuid, "1111-2222");
  EXPECT_EQ(read->name, "Castle Kit");
  EXPECT_EQ(read->description, "Towers and walls");
  EXPECT_EQ(read->version, "1.2.3");
  EXPECT_EQ(read->icon, "data:image/png;base64,UE5H");
  EXPECT_EQ(read->kind, "resource_packs");
  EXPECT_EQ(read->path, pack);
  // The sum is the marks, the manifest text, the 3 icon bytes and the language file, so it also
  // proves that files in the texts sub-folder are counted.
  EXPECT_EQ(read->size_bytes, 6 + content.size() + 3 + lang.size());
}

TEST(ReadManifest, MissingOrMistypedMembersGiveDefaults) {
  TempDir tmp;
  write_file(tmp / "a" / "manifest.json", "{}");
  // Folder "a" has no header at all, while "b" has one whose members are of the wrong type; both
  // must end in the same defaults. A bare 1 is not accepted as a version, which needs an array or
  // a text.
  write_file(tmp / "b" / "manifest.json", manifest("\"uuid\": 5, \"name\": [\"x\"], \"version\": 1"));
  for (const char* folder : {"a", "b"}) {
    auto read = read_manifest(tmp / folder, "skin_packs");
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(read->uuid, "?");
    EXPECT_EQ(read->name, "<unnamed>");
    EXPECT_EQ(read->version, "?");
    // The absent description is first looked up as "<unnamed>", which is a placeholder and is
    // therefore dropped.
    EXPECT_EQ(read->description, std::nullopt);
    EXPECT_EQ(read->icon, std::nullopt);
  }
}

TEST(ReadManifest, DescriptionRules) {
  struct Case {
    const char* label;
    std::string header;
    std::string lang;  // en_US.lang
    std::optional<std::string> expected;
  };
  // In the third row both texts resolve to "Kit", the name by its key and the missing description
  // by the fallback, so the description goes as a duplicate. In the fourth the unknown key
  // "pack.d" falls back to "Other", which differs from the name "Kit" and is kept.
  const Case cases[] = {
      {"equal to the name", "\"name\": \"Kit\", \"description\": \"Kit\"", "", std::nullopt},
      {"empty", "\"name\": \"Kit\", \"description\": \"\"", "pack.name=Kit", std::nullopt},
      {"missing takes the name's value, then dropped", "\"name\": \"pack.name\"", "pack.name=Kit", std::nullopt},
      {"unknown key takes pack.name that differs from the name", "\"name\": \"Kit\", \"description\": \"pack.d\"",
       "pack.name=Other", "Other"},
      {"unknown key takes a skinpack value", "\"name\": \"Kit\", \"description\": \"pack.d\"", "skinpack.x=Skins",
       "Skins"},
      {"unknown key with no value stays a placeholder", "\"name\": \"Kit\", \"description\": \"pack.d\"", "x=y",
       std::nullopt},
      {"plain text kept", "\"name\": \"Kit\", \"description\": \"Walls\"", "", "Walls"},
  };
  for (const Case& c : cases) {
    TempDir pack;
    write_file(pack / "manifest.json", manifest(c.header));
    // An empty lang means that no language file is written, not that an empty one is.
    if (!c.lang.empty()) write_file(pack / "texts" / "en_US.lang", c.lang);
    auto read = read_manifest(pack.path(), "resource_packs");
    ASSERT_TRUE(read.ok()) << c.label;
    EXPECT_EQ(read->description, c.expected) << c.label;
  }
}

TEST(ReadManifest, IconCandidatesInOrderWithinTheSizeLimit) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, size_t>> files;  // name, size
    std::optional<std::string> media_type;
  };
  // The limit is 512 * 1024 = 524288 bytes, so 600000 is over it and 10000 well below. The last
  // two size rows pin the edge: exactly the limit is accepted, one byte more is not.
  const Case cases[] = {
      {"world icon first", {{"world_icon.jpeg", 3}, {"pack_icon.png", 3}}, "image/jpeg"},
      {"empty world icon passed over", {{"world_icon.jpeg", 0}, {"pack_icon.png", 3}}, "image/png"},
      {"too large png passed over", {{"pack_icon.png", 600000}, {"pack_icon.jpeg", 10000}}, "image/jpeg"},
      {"at the limit", {{"pack_icon.png", kMaxPackIconBytes}}, "image/png"},
      {"one byte over", {{"pack_icon.png", kMaxPackIconBytes + 1}}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir pack;
    write_file(pack / "manifest.json", "{}");
    for (const auto& [file, size] : c.files) write_file(pack / file, std::string(size, 'i'));
    auto read = read_manifest(pack.path(), "resource_packs");
    ASSERT_TRUE(read.ok()) << c.label;
    // Rows without a media type expect no icon; the continue keeps the code below from reading an
    // absent value.
    if (!c.media_type) {
      EXPECT_EQ(read->icon, std::nullopt) << c.label;
      continue;
    }
    ASSERT_TRUE(read->icon.has_value()) << c.label;
    // Only the part up to and including the comma is compared, which is enough to tell which
    // candidate was chosen without encoding the content again.
    EXPECT_EQ(read->icon->substr(0, read->icon->find(',') + 1), "data:" + *c.media_type + ";base64,") << c.label;
  }
  // A folder under an icon's name is passed over too.
  TempDir pack;
  write_file(pack / "manifest.json", "{}");
  // The folder bears the name of the first candidate, so the search has to get past it to reach
  // pack_icon.jpeg.
  fs::create_directories(pack / "world_icon.jpeg");
  write_file(pack / "pack_icon.jpeg", "ab");
  EXPECT_EQ(read_manifest(pack.path(), "skin_packs")->icon, "data:image/jpeg;base64,YWI=");
}

TEST(ReadManifest, Failures) {
  struct Case {
    const char* label;
    // No value means that the manifest is not written at all, which differs from an empty file.
    std::optional<std::string> content;
    std::string prefix;
  };
  // The first three rows fail while reading and the last three while parsing, and the prefix shows
  // which step gave up. The "too large" row is valid JSON padded with spaces to 2 bytes over the
  // limit, so only its size can make it fail.
  const Case cases[] = {
      {"missing", std::nullopt, "reading manifest.json: No such file or directory"},
      {"not UTF-8", "{\"header\": {\"name\": \"\xff\"}}", "reading manifest.json: "},
      {"too large", "{}" + std::string(kMaxPackTextBytes, ' '), "reading manifest.json: file is larger than"},
      {"comment", "// note\n{}", "parsing manifest.json: "},
      {"trailing comma", "{\"header\": {\"name\": \"x\",}}", "parsing manifest.json: "},
      {"trailing text", "{} x", "parsing manifest.json: "},
  };
  for (const Case& c : cases) {
    TempDir pack;
    if (c.content) write_file(pack / "manifest.json", *c.content);
    auto read = read_manifest(pack.path(), "resource_packs");
    ASSERT_FALSE(read.ok()) << c.label;
    // Only the start is compared, because what follows in several rows is the cause in words that
    // the table leaves open; the full text is printed on a mismatch.
    EXPECT_EQ(read.error().text().substr(0, c.prefix.size()), c.prefix) << c.label << ": " << read.error().text();
    // More than one link means that the cause is kept beneath the added "reading" or "parsing"
    // context.
    EXPECT_GT(read.error().chain().size(), 1u) << c.label;
  }
}

TEST(ListInstalledPacks, SortsKindsSkipsBadPacksAndCountsPersona) {
  TempDir tmp;
  const fs::path root = tmp / "premium_cache";
  // Created out of order on purpose: sorting by bytes puts the capital "A" before "b" and "c".
  for (const char* name : {"b", "A", "c"}) {
    write_file(root / "resource_packs" / name / "manifest.json", manifest("\"name\": \"Pack " + std::string(name) + "\""));
  }
  // A plain file in a kind folder is no pack and must not cause a warning either.
  write_file(root / "resource_packs" / "file.txt", "ignored");
  fs::create_directories(root / "resource_packs" / "broken");
  write_file(root / "behavior_packs" / "commented" / "manifest.json", "// no\n{}");
  write_file(root / "behavior_packs" / "ok" / "manifest.json", manifest("\"name\": \"Rules\""));
  // The header is empty, so the shown name has to come from the "skinpack." entry of the language
  // file.
  write_file(root / "skin_packs" / "s" / "manifest.json", manifest(""));
  write_file(root / "skin_packs" / "s" / "texts" / "en_US.lang", "skinpack.s.one=Skin One\n");
  const fs::path tpl = root / "world_templates" / "t";
  write_file(tpl / "manifest.json", manifest("\"name\": \"Castle Template\""));
  // The placeholder name has no language file to resolve it, so this embedded pack must take the
  // name of its template.
  write_file(tpl / "resource_packs" / "x" / "manifest.json", manifest("\"name\": \"<unnamed>\""));
  write_file(tpl / "behavior_packs" / "y" / "manifest.json", manifest("\"name\": \"Template Rules\""));
  fs::create_directories(tpl / "behavior_packs" / "no-manifest");  // skipped without a warning
  for (const char* p : {"p1", "p2"}) fs::create_directories(root / "persona" / p);
  write_file(root / "persona" / "note", "not counted");

  ::testing::internal::CaptureStderr();
  auto listed = list_installed_packs(root);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(listed.ok()) << listed.error().text();

  // "Castle Template" appears twice: first the embedded pack x that took over the name, then the
  // template itself, which follows its embedded packs. Within the template, resource_packs come
  // before behavior_packs.
  EXPECT_EQ(names_of(listed->packs), (std::vector<std::string>{"Castle Template", "Template Rules", "Castle Template",
                                                               "Pack A", "Pack b", "Pack c", "Rules", "Skin One"}));
  std::vector<std::string> kinds;
  for (const InstalledPack& p : listed->packs) kinds.push_back(p.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"template_embedded", "template_embedded", "world_templates",
                                             "resource_packs", "resource_packs", "resource_packs", "behavior_packs",
                                             "skin_packs"}));
  // p1 and p2 count; the file "note" does not.
  EXPECT_EQ(listed->persona_count, 2u);

  // One line per skipped pack of a kind folder, in listing order.
  const std::string broken = "warning: skipping resource_packs/broken: reading manifest.json: No such file or directory\n";
  const std::string commented = "warning: skipping behavior_packs/commented: parsing manifest.json: ";
  EXPECT_EQ(warnings.substr(0, broken.size()), broken) << warnings;
  EXPECT_EQ(warnings.substr(broken.size(), commented.size()), commented) << warnings;
  // Exactly two lines also proves that the embedded folder without a manifest was skipped
  // silently.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2);
}

TEST(ListInstalledPacks, EmptyOrMissingRootListsNothing) {
  TempDir tmp;
  // A missing root is no error, because each kind folder is tested for existence before it is
  // listed.
  auto listed = list_installed_packs(tmp / "absent");
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->packs.empty());
  EXPECT_EQ(listed->persona_count, 0u);
}

TEST(ListInstalledPacks, UnlistableKindFolderFails) {
  TempDir tmp;
  fs::create_directories(tmp / "resource_packs" / "a");
  // The kind folder still exists but cannot be listed, which sets this case apart from a missing
  // one that is simply skipped. The helper has to stay in scope during the call.
  ScopedUnlistableFolder unlistable(tmp / "resource_packs");
  auto listed = list_installed_packs(tmp.path());
  ASSERT_FALSE(listed.ok());
  // The whole text is compared, so the system's error must arrive without any added context.
  EXPECT_EQ(listed.error().text(), "Permission denied");
}

}  // namespace
}  // namespace corvanel
