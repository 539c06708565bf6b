/*
 * Checks the level.dat decoder and the NBT cursor beneath it on files assembled byte by byte. The
 * Nbt builder produces the tags, root_with closes them into a root compound, and level_dat puts
 * the 8-byte header in front; the result goes to read_level_dat, read_level_summary or both. The
 * two readers must fail with the same text on the same bytes, except where the tree runs out of
 * its memory budget. Offsets in the expected errors count from the first byte after the header.
 */
#include "nbt/level_dat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/limited_child.h"

namespace corvanel {
namespace {

// Writes little-endian NBT by hand, so each case shows its bytes.
class Nbt {
 public:
  // Each writer returns the builder itself, so that a test can chain the calls in the order of the
  // bytes in the file.
  Nbt& u8(uint8_t v) {
    b_ += static_cast<char>(v);
    return *this;
  }
  // The cast to unsigned of the same width comes first, so that the widening to 64 bits adds
  // zeros: -300 becomes 0xfed4 and is stored as d4 fe.
  Nbt& i16(int16_t v) { return le(static_cast<uint16_t>(v), 2); }
  Nbt& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
  Nbt& i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
  // Appends without a length, which is how tests make cut-off or oversized data. A string_view may
  // hold NUL bytes if it was given its length.
  Nbt& raw(std::string_view bytes) {
    b_ += bytes;
    return *this;
  }
  // A String payload: unsigned 16-bit length, then the bytes.
  Nbt& str(std::string_view s) {
    // Keeps the low 16 bits of the size, so the text must stay below 65536 bytes for the length to
    // be true.
    le(s.size(), 2);
    return raw(s);
  }
  // A compound entry's head (or the root's): id byte and name.
  Nbt& tag(uint8_t id, std::string_view name) { return u8(id).str(name); }
  // The id 0 with neither name nor payload, which closes a compound. The builder does not track
  // open compounds; each test must close its own.
  Nbt& end() { return u8(0); }
  // A list head: element id and count.
  Nbt& list(uint8_t element_id, int32_t count) { return u8(element_id).i32(count); }
  // The reference lives as long as the builder. On a temporary builder the result has to be copied
  // within the same expression, as the callers here do by making a std::string of it.
  const std::string& bytes() const { return b_; }

 private:
  // Appends the lowest `width` bytes of `v`, least significant first.
  Nbt& le(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b_ += static_cast<char>((v >> (8 * i)) & 0xff);
    return *this;
  }
  std::string b_;
};

// The header (version, payload length) followed by the NBT data.
std::string level_dat(const std::string& nbt, int32_t version = 10) {
  // The claimed length is the true one, so tests of a wrong length write their header by hand. An
  // empty root compound takes 4 bytes (id, two bytes of name length, end), which makes a file of
  // 12.
  return Nbt().i32(version).i32(static_cast<int32_t>(nbt.size())).raw(nbt).bytes();
}

// A root compound named "" holding `entries` (complete entries, without the final end byte).
std::string root_with(const Nbt& entries) { return level_dat(Nbt().tag(10, "").raw(entries.bytes()).end().bytes()); }

// "<ok>" equals none of the expected texts, so a file that is wrongly accepted shows up as a plain
// mismatch.
std::string error_of(const std::string& file) {
  auto r = read_level_dat(file);
  return r.ok() ? "<ok>" : r.error().text();
}

// The same for the summary, so that one expected text can be held against both readers.
std::string summary_error_of(const std::string& file) {
  auto r = read_level_summary(file);
  return r.ok() ? "<ok>" : r.error().text();
}

TEST(LevelDat, RejectsBrokenFilesWithTheirExactText) {
  // 8 header bytes and 42 zeros make 50, while the header claims 100.
  const std::string header_100_in_50 = Nbt().i32(1).i32(100).raw(std::string(42, '\0')).bytes();
  // An expected offset can be counted from the builder calls. In "truncated nested entry" the
  // heads take 3, 12 and 11 bytes, so the Int's payload starts at 26, and only two of its four
  // bytes follow. For an unknown entry id the offset is that of the id byte itself. The contexts
  // read from the outside in, with one "in tag" for each enclosing named tag.
  struct Case {
    const char* what;
    std::string file;
    std::string error;
  } cases[] = {
      {"seven bytes", std::string(7, '\0'), "file too short for level.dat header (7 bytes)"},
      {"empty file", "", "file too short for level.dat header (0 bytes)"},
      {"header only", Nbt().i32(1).i32(0).bytes(), "reading root tag: unexpected end of NBT data at offset 0"},
      {"claims more than present", header_100_in_50, "header claims 100 payload bytes but only 42 present"},
      {"negative length", Nbt().i32(1).i32(-1).u8(10).u8(0).u8(0).u8(0).bytes(),
       "header claims 18446744073709551615 payload bytes but only 4 present"},
      {"root id 0", level_dat(Nbt().end().bytes()), "reading root tag: unexpected TAG_End at top level"},
      {"root id 13", level_dat(Nbt().u8(13).str("").bytes()), "reading root tag: in tag '': unknown NBT tag id 13 at offset 0"},
      {"root is a string", level_dat(Nbt().tag(8, "root").str("text").bytes()), "root tag is not a compound"},
      {"root name cut short", level_dat(Nbt().u8(10).i16(5).raw("ab").bytes()),
       "reading root tag: unexpected end of NBT data at offset 3"},
      {"root compound without end", level_dat(Nbt().tag(10, "r").tag(1, "b").u8(1).bytes()),
       "reading root tag: in tag 'r': unexpected end of NBT data at offset 9"},
      // The payload length bounds the data: the root's end byte lies beyond it.
      {"end byte outside the claimed payload",
       Nbt().i32(1).i32(3).tag(10, "").end().bytes(), "reading root tag: in tag '': unexpected end of NBT data at offset 3"},
      {"truncated nested entry",
       level_dat(Nbt().tag(10, "").tag(10, "abilities").tag(3, "flySpeed").i16(0).bytes()),
       "reading root tag: in tag '': in tag 'abilities': in tag 'flySpeed': unexpected end of NBT data at offset 26"},
      {"entry name cut short", root_with(Nbt().u8(1).i16(9).raw("abc")),
       "reading root tag: in tag '': unexpected end of NBT data at offset 6"},
      {"unknown entry id", root_with(Nbt().tag(200, "x").u8(0)),
       "reading root tag: in tag '': in tag 'x': unknown NBT tag id 200 at offset 3"},
      {"list of unknown ids", root_with(Nbt().tag(9, "l").list(13, 1)),
       "reading root tag: in tag '': in tag 'l': unknown NBT tag id 13 at offset 7"},
      {"list of ends with elements", root_with(Nbt().tag(9, "l").list(0, 2)),
       "reading root tag: in tag '': in tag 'l': unknown NBT tag id 0 at offset 7"},
      // Lists add no context: the failing element's error names only the enclosing entries.
      {"failing list element",
       root_with(Nbt().tag(9, "l").list(10, 2).end().tag(4, "x").i32(0)),
       "reading root tag: in tag '': in tag 'l': in tag 'x': unexpected end of NBT data at offset 17"},
      {"negative byte-array length", root_with(Nbt().tag(7, "a").i32(-1)),
       "reading root tag: in tag '': in tag 'a': negative byte-array length"},
      {"negative list length", root_with(Nbt().tag(9, "a").list(1, -2)),
       "reading root tag: in tag '': in tag 'a': negative list length"},
      {"negative int-array length", root_with(Nbt().tag(11, "a").i32(-3)),
       "reading root tag: in tag '': in tag 'a': negative int-array length"},
      {"negative long-array length", root_with(Nbt().tag(12, "a").i32(INT32_MIN)),
       "reading root tag: in tag '': in tag 'a': negative long-array length"},
      // A length is tested against the data before anything is allocated for it.
      {"byte array longer than the data", root_with(Nbt().tag(7, "a").i32(INT32_MAX).raw("xy")),
       "reading root tag: in tag '': in tag 'a': unexpected end of NBT data at offset 11"},
      {"list claiming two billion elements", root_with(Nbt().tag(9, "a").list(4, 2000000000).i64(1).i64(2)),
       "reading root tag: in tag '': in tag 'a': unexpected end of NBT data at offset 28"},
      {"list of lists claiming the most", root_with(Nbt().tag(9, "a").list(9, INT32_MAX).list(1, 0)),
       "reading root tag: in tag '': in tag 'a': unexpected end of NBT data at offset 18"},
      {"int array claiming two billion elements", root_with(Nbt().tag(11, "a").i32(2000000000).i32(5).i16(1)),
       "reading root tag: in tag '': in tag 'a': unexpected end of NBT data at offset 15"},
      {"long array claiming the most", root_with(Nbt().tag(12, "a").i32(INT32_MAX).raw("123456")),
       "reading root tag: in tag '': in tag 'a': unexpected end of NBT data at offset 11"},
      {"string longer than the data", root_with(Nbt().tag(8, "s").i16(-1).raw("abc")),
       "reading root tag: in tag '': in tag 's': unexpected end of NBT data at offset 9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.file), c.error) << c.what;
    // The summary walks the data without building the tree, and must fail exactly alike.
    EXPECT_EQ(summary_error_of(c.file), c.error) << c.what;
  }
}

// A failure in the header reaches the caller with no context added by the summary.
TEST(LevelDat, FailuresOfTheSummaryAreTheReadersOwn) {
  auto r = read_level_summary(std::string(3, '\0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "file too short for level.dat header (3 bytes)");
}

// Compounds nested `levels` deep counting the root, each entry named "" (3 bytes of head), so the
// payload of level k starts at NBT offset 3k.
std::string nested_compounds(int levels) {
  // The heads come first and the matching end bytes after them, so the compounds sit inside one
  // another instead of side by side.
  Nbt n;
  for (int i = 0; i < levels; ++i) n.tag(10, "");
  for (int i = 0; i < levels; ++i) n.end();
  return level_dat(n.bytes());
}

// The limit is tested from both sides: 512 levels pass and 513 fail. By the 3-byte heads the
// payload of level 513 starts at 3 * 513 = 1539, the offset in the error.
TEST(LevelDat, BoundsTheNesting) {
  EXPECT_TRUE(read_level_dat(nested_compounds(512)).ok());

  auto deep = read_level_dat(nested_compounds(513));
  ASSERT_FALSE(deep.ok());
  // The cause is the last element of the chain and the outermost context the first; between them
  // lies one context for each level, which is not compared.
  EXPECT_EQ(deep.error().chain().back(), "NBT nested deeper than 512 levels at offset 1539");
  EXPECT_EQ(deep.error().chain().front(), "reading root tag");

  // Lists count as levels too: 1000 nested lists (5 bytes of head each) inside the root's entry.
  Nbt lists;
  // The two heads take 3 + 4 = 7 bytes. The root is level 1 and the first list level 2, so the
  // 512th list is the first one too deep; 511 list heads and its own element head aside, its
  // payload starts at 7 + 5 * 511 = 2562. The lists are never completed, but the depth error comes
  // before the data runs out.
  lists.tag(10, "").tag(9, "l");
  for (int i = 0; i < 1000; ++i) lists.list(9, 1);
  auto r = read_level_dat(level_dat(lists.bytes()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "reading root tag: in tag '': in tag 'l': NBT nested deeper than 512 levels at offset " +
                std::to_string(7 + 5 * 511));

  // The summary walks the root without the function that builds the tree, so it must count the
  // root as a level by itself to stop at the same depth.
  EXPECT_TRUE(read_level_summary(nested_compounds(512)).ok());
  EXPECT_EQ(summary_error_of(nested_compounds(513)), error_of(nested_compounds(513)));
  EXPECT_EQ(summary_error_of(level_dat(lists.bytes())), r.error().text());
}

// A root holding a list of `count` empty compounds (one byte each), then a LevelName and a
// version list: the shape of a crafted level.dat that decodes into a huge tree.
std::string empty_tag_bomb(int32_t count) {
  // Each zero byte is an end tag and so a whole empty compound: one byte of input for one element
  // of the tree.
  Nbt e;
  e.tag(9, "filler").list(10, count).raw(std::string(static_cast<size_t>(count), '\0'));
  // The wanted values come after the filler, so the summary has to walk the whole list before it
  // reaches them. The version is a list of three Byte elements.
  e.tag(8, "LevelName").str("Bomb").tag(9, "lastOpenedWithVersion").list(1, 3).u8(1).u8(2).u8(3);
  return root_with(e);
}

// Runs in a child because the cap on address space would otherwise bind the whole test process.
// Return value 1 means that the summary failed or was wrong, 2 that the tree was built after all,
// 3 that it failed with another error.
TEST(LevelDat, MillionsOfEmptyTagsTakeLittleMemory) {
  // About 6 MB of input, built before the child starts.
  const std::string bomb = empty_tag_bomb(6'000'000);
  // The alarm only stops a runaway; the walk takes a second or two.
  testing::ChildLimits limits{.seconds = 120};
  // As a tree, each empty tag would take 64 bytes or more: over 380 MB here.
  if (testing::address_space_caps_work()) limits.extra_address_space = 256 << 20;
  const auto outcome = testing::run_in_limited_child(
      [&] {
        auto summary = read_level_summary(bomb);
        if (!summary.ok() || summary->level_name != "Bomb" || summary->last_opened_with_version != "1.2.3") {
          return 1;
        }
        // The tree reader stops at its budget instead of following the data into gigabytes.
        auto tree = read_level_dat(bomb);
        if (tree.ok()) return 2;
        // The budget grows with the NBT data, so the 8 header bytes are taken off before
        // multiplying; the floor is added once.
        const std::string expected = "NBT data of " + std::to_string(bomb.size() - 8) +
                                     " bytes decodes to more than " +
                                     std::to_string((bomb.size() - 8) * kNbtMemoryPerDataByte + kNbtMemoryFloor) +
                                     " bytes";
        return tree.error().chain().back() == expected ? 0 : 3;
      },
      limits);
  EXPECT_TRUE(outcome.passed()) << outcome.describe();
}

TEST(NbtReader, SkippingFailsLikeReading) {
  // Lists of fixed-size elements and arrays are passed over in one step; a short one still fails
  // at the offset of its first missing element.
  const struct {
    // The id belongs to the payload in `nbt`, which starts without a head of its own: in real data
    // the id would stand in the entry or list that holds it.
    const char* what;
    uint8_t id;
    std::string nbt;
  } cases[] = {
      {"short list of longs", 9, Nbt().list(4, 3).i64(1).i32(2).bytes()},
      {"short list of shorts", 9, Nbt().list(2, 4).i16(1).u8(2).bytes()},
      {"whole list of doubles", 9, Nbt().list(6, 2).i64(1).i64(2).bytes()},
      {"list of empty compounds cut short", 9, Nbt().list(10, 3).end().end().bytes()},
      {"list of unknown ids", 9, Nbt().list(13, 1).u8(0).bytes()},
      {"short int array", 11, Nbt().i32(3).i32(1).i16(0).bytes()},
      {"whole long array", 12, Nbt().i32(1).i64(5).bytes()},
      {"compound with a short string", 10, Nbt().tag(8, "s").i16(4).raw("ab").bytes()},
  };
  for (const auto& c : cases) {
    // Two cursors over the same bytes, so neither walk affects the other. In "short list of longs"
    // the head takes 5 bytes and the first long 8; the second has four of its eight bytes, so both
    // must fail at offset 13.
    NbtCursor reading(c.nbt);
    NbtCursor skipping(c.nbt);
    auto read = read_tag_payload(reading, c.id);
    auto skipped = skip_tag_payload(skipping, c.id);
    ASSERT_EQ(read.ok(), skipped.ok()) << c.what;
    if (read.ok()) {
      // A skip gives the number of bytes it passed, which for these cases is the whole input.
      EXPECT_EQ(*skipped, c.nbt.size()) << c.what;
      EXPECT_EQ(skipping.position, reading.position) << c.what;
    } else {
      EXPECT_EQ(skipped.error().text(), read.error().text()) << c.what;
    }
    // The depth must be back at 0 after a failure too, or a cursor used again would reach the
    // nesting limit too early.
    EXPECT_EQ(skipping.depth, 0) << c.what;
  }
}

// Covers ids 1 to 12 in one root. The checks ask get_if for the exact C++ type, so they also show
// that the tree keeps each number's width instead of widening it.
TEST(LevelDat, DecodesEveryTagType) {
  Nbt e;
  e.tag(1, "byte").u8(0xfe);
  e.tag(2, "short").i16(-300);
  e.tag(3, "int").i32(-70000);
  e.tag(4, "long").i64(INT64_MIN);
  e.tag(5, "float").i32(0x3fc00000);                  // 1.5
  e.tag(6, "double").i64(static_cast<int64_t>(0xc004000000000000ULL));       // -2.5
  // The length 3 is given because the last byte is NUL, where a plain literal would be cut.
  e.tag(7, "bytes").i32(3).raw(std::string_view("\x01\xff\x00", 3));
  e.tag(8, "text").str("h\xc3\xa9");
  e.tag(9, "list").list(8, 2).str("a").str("b");
  e.tag(9, "empty").list(13, 0);                       // any element id when nothing follows
  e.tag(10, "inner").tag(3, "LevelName").i32(1).end();
  e.tag(11, "ints").i32(2).i32(1).i32(-1);
  e.tag(12, "longs").i32(1).i64(1LL << 40);
  // The literal is split because "\xffb" would be read as one longer hex escape.
  e.tag(8, "bad utf-8").str("a\xff" "b");
  // The first two bytes of a three-byte UTF-8 sequence. They become a single U+FFFD, not one for
  // each byte.
  e.tag(8, "cut sequence").str("\xe2\x82");
  auto r = read_level_dat(root_with(e));
  ASSERT_TRUE(r.ok()) << r.error().text();
  const NbtCompound& root = r->root;
  // All fifteen names differ; an entry with a repeated name would not add to the size.
  EXPECT_EQ(root.size(), 15u);
  EXPECT_EQ(*root.at("byte").get_if<int8_t>(), -2);
  EXPECT_EQ(*root.at("short").get_if<int16_t>(), -300);
  EXPECT_EQ(*root.at("int").get_if<int32_t>(), -70000);
  EXPECT_EQ(*root.at("long").get_if<int64_t>(), INT64_MIN);
  EXPECT_EQ(*root.at("float").get_if<float>(), 1.5f);
  EXPECT_EQ(*root.at("double").get_if<double>(), -2.5);
  EXPECT_EQ(*root.at("bytes").get_if<NbtByteArray>(), (NbtByteArray{0x01, 0xff, 0x00}));
  EXPECT_EQ(*root.at("text").get_if<std::string>(), "h\xc3\xa9");
  const NbtList& list = *root.at("list").get_if<NbtList>();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*list[1].get_if<std::string>(), "b");
  EXPECT_TRUE(root.at("empty").get_if<NbtList>()->empty());
  // as_integer reads an Int as a 64-bit value. This LevelName is an entry of "inner" and has no
  // bearing on the root.
  EXPECT_EQ(root.at("inner").get_if<NbtCompound>()->at("LevelName").as_integer(), 1);
  EXPECT_EQ(*root.at("ints").get_if<NbtIntArray>(), (NbtIntArray{1, -1}));
  EXPECT_EQ(*root.at("longs").get_if<NbtLongArray>(), (NbtLongArray{1LL << 40}));
  EXPECT_EQ(*root.at("bad utf-8").get_if<std::string>(), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(*root.at("cut sequence").get_if<std::string>(), "\xef\xbf\xbd");
  // The version that the level_dat helper writes unless told otherwise.
  EXPECT_EQ(r->header_version, 10);
}

TEST(LevelDat, ReadsTheSummary) {
  // A complete entry as bytes, which can be placed in the root or inside another compound.
  const std::string name_entry = Nbt().tag(8, "LevelName").str("My World").bytes();
  struct Case {
    const char* what;
    Nbt entries;
    LevelSummary expected;
  };
  // Builds the expected summary by running the given setters in order. With none, all the optional
  // fields stay absent; the header version is set here because root_with writes 10 into each file.
  auto summary = [](auto... set) {
    LevelSummary s;
    s.header_version = 10;
    (set(s), ...);
    return s;
  };
  // Absent and empty are different results. A key of a type that is not accepted stays absent,
  // while a version list without integers gives the empty text. Keys match by exact case, so
  // "levelname" is not LevelName. When a name is repeated, the later entry replaces the earlier
  // one.
  Case cases[] = {
      {"a whole world",
       Nbt()
           .tag(8, "LevelName").str("My World")
           .tag(4, "RandomSeed").i64(-1234567890123LL)
           .tag(3, "GameType").i32(1)
           .tag(3, "Difficulty").i32(2)
           .tag(4, "LastPlayed").i64(1700000000)
           .tag(9, "lastOpenedWithVersion").list(3, 5).i32(1).i32(21).i32(50).i32(7).i32(0),
       summary([](LevelSummary& s) {
         s.level_name = "My World";
         s.random_seed = -1234567890123LL;
         s.game_type = 1;
         s.difficulty = 2;
         s.last_played = 1700000000;
         s.last_opened_with_version = "1.21.50.7.0";
       })},
      {"nothing known", Nbt().tag(3, "levelname").i32(1), summary()},
      {"integers of every width, widened with their sign",
       Nbt().tag(3, "RandomSeed").i32(-5).tag(1, "GameType").u8(0xff).tag(2, "Difficulty").i16(-2)
           .tag(1, "LastPlayed").u8(7),
       summary([](LevelSummary& s) {
         s.random_seed = -5;
         // The Byte 0xff is signed, so it widens to -1 and not to 255.
         s.game_type = -1;
         s.difficulty = -2;
         s.last_played = 7;
       })},
      {"mistyped keys are absent",
       Nbt().tag(8, "RandomSeed").str("5").tag(3, "LevelName").i32(1).tag(5, "GameType").i32(0)
           .tag(3, "lastOpenedWithVersion").i32(1).tag(11, "Difficulty").i32(1).i32(2),
       summary()},
      {"the last of two equal names wins",
       Nbt().raw(name_entry).tag(8, "LevelName").str("Second"),
       summary([](LevelSummary& s) { s.level_name = "Second"; })},
      {"an empty version list is the empty text", Nbt().tag(9, "lastOpenedWithVersion").list(0, 0),
       summary([](LevelSummary& s) { s.last_opened_with_version = ""; })},
      {"a version list of texts is the empty text",
       Nbt().tag(9, "lastOpenedWithVersion").list(8, 2).str("1").str("2"),
       summary([](LevelSummary& s) { s.last_opened_with_version = ""; })},
      {"a version list of compounds is the empty text",
       Nbt().tag(9, "lastOpenedWithVersion").list(10, 1).tag(3, "x").i32(1).end(),
       summary([](LevelSummary& s) { s.last_opened_with_version = ""; })},
      {"version elements of mixed widths",
       Nbt().tag(9, "lastOpenedWithVersion").list(4, 3).i64(1).i64(-2).i64(INT64_MAX),
       summary([](LevelSummary& s) { s.last_opened_with_version = "1.-2.9223372036854775807"; })},
      {"keys are looked up in the root only",
       Nbt().tag(10, "Data").raw(name_entry).end(), summary()},
      {"a name with bytes that are not text",
       Nbt().tag(8, "LevelName").str("\xff"),
       summary([](LevelSummary& s) { s.level_name = "\xef\xbf\xbd"; })},
  };
  for (const Case& c : cases) {
    auto r = read_level_summary(root_with(c.entries));
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text();
    // The fields are compared one at a time so that a failure names the one that differs.
    // Comparing the optionals themselves keeps an absent text apart from an empty one.
    const LevelSummary& got = *r;
    const LevelSummary& want = c.expected;
    EXPECT_EQ(got.level_name, want.level_name) << c.what;
    EXPECT_EQ(got.random_seed, want.random_seed) << c.what;
    EXPECT_EQ(got.game_type, want.game_type) << c.what;
    EXPECT_EQ(got.difficulty, want.difficulty) << c.what;
    EXPECT_EQ(got.last_played, want.last_played) << c.what;
    EXPECT_EQ(got.last_opened_with_version, want.last_opened_with_version) << c.what;
    EXPECT_EQ(got.header_version, want.header_version) << c.what;
  }
}

TEST(LevelDat, IgnoresBytesAfterTheRootAndThePayload) {
  // Trailing bytes inside the claimed payload after the root tag, and after the payload.
  std::string nbt = Nbt().tag(10, "").tag(8, "LevelName").str("W").end().raw("\x99\x99").bytes();
  // The header's length includes the two stray 0x99 bytes but not the text after them, so both
  // kinds of trailing data are present at once.
  std::string file = level_dat(nbt, -7) + "garbage after the payload";
  auto r = read_level_summary(file);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->level_name, "W");
  // The version is read as a signed number and passed on without a check on its value.
  EXPECT_EQ(r->header_version, -7);
}

// The data is a row of bare payloads, so the caller supplies each id. The text takes bytes 0 to 3,
// the Int 4 to 7 and the list head 8 to 12, which leaves one byte at offset 13.
TEST(NbtReader, ReadsPayloadsThroughTheCursor) {
  const std::string data = Nbt().str("ab").i32(42).list(13, 0).u8(77).bytes();
  NbtCursor cursor(data);
  auto text = read_nbt_string(cursor);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "ab");
  EXPECT_EQ(cursor.position, 4u);
  auto n = read_tag_payload(cursor, 3);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n->as_integer(), 42);
  // A list of no elements is accepted although 13 is not a known id; its head alone moves the
  // cursor by 5 bytes.
  auto list = read_tag_payload(cursor, 9);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->id(), NbtTagId::List);
  EXPECT_EQ(cursor.position, 13u);
  // An unknown id is refused without using up data: the next error still reports offset 13.
  auto unknown = read_tag_payload(cursor, 13);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(cursor.depth, 0);
  // A Long needs 8 bytes and one is left. The offset given is where the value starts, not where
  // the data ends.
  auto cut = read_tag_payload(cursor, 4);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().text(), "unexpected end of NBT data at offset 13");
}

}  // namespace
}  // namespace corvanel
